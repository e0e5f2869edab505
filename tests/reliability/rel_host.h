// A small renderer for the reliability tests: the host functions (exported
// from the test executable, and built a second time as a separate library so
// that a handle change can be observed), the module loaded as a renderer
// loads it, and one eye ray's records.
//
// Camera space is internal space here: the conversions copy, so a direction
// the module hands over is exactly what it computed.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>

#include "mi_functions.h"
#include "support/reference.h"

namespace rel {

// The parameter block as the renderer lays it out from quLensBend.mi, with a
// tag after each parameter at one common offset.
struct lens_block {
  float distortion = 0, squeeze = 1, curvature_x = 0, curvature_y = 0, quartic = 0;
  int32_t enable = 1;
  int32_t tags[6] = {0, 0, 0, 0, 0, 0};
};
constexpr int32_t tag_offset = 6 * 4;

struct lens {
  float distortion, squeeze, curvature_x, curvature_y, quartic;
};
lens_block make_block(const lens &l, int32_t enable = 1);

// What the host learns of one ray, hung on the state's host_data. The host
// functions write only here and never allocate.
struct ray_log {
  int host_id = 0;  // which build of the host functions traced the ray
  int traces = 0;
  miVector org{0, 0, 0};
  miVector dir{0, 0, 0};           // the last direction mi_trace_eye received
  const lens_block *block = nullptr;
  uint32_t attached[6] = {};       // mi_phen_eval's answers, by parameter slot
  // Called on entry to mi_trace_eye and mi_phen_eval when set: a test can
  // hold a call inside the host there.
  void (*in_host)(void *arg) = nullptr;
  void *in_host_arg = nullptr;
};

struct eye_ray {
  miCamera camera{};
  miShader shader{};
  miState state{};
  ray_log log;
  miColor result{};

  explicit eye_ray(const miCamera &cam, const lens_block *block = nullptr);
  eye_ray(const eye_ray &) = delete;
  eye_ray &operator=(const eye_ray &) = delete;
};

miCamera make_camera(float focal, float aperture, float aspect, float x_offset = 0,
                     float y_offset = 0);

// The module, opened with dlopen as a renderer opens it.
class loaded_module {
 public:
  loaded_module() = default;
  ~loaded_module() { close(); }
  loaded_module(const loaded_module &) = delete;
  loaded_module &operator=(const loaded_module &) = delete;

  // False with the loader's message in error() when it cannot be opened or
  // lacks an entry point.
  bool open(const std::string &path);
  void close();
  const std::string &error() const { return error_; }
  void *handle() const { return handle_; }

  mi_shader_fn *shade = nullptr;
  mi_shader_init_fn *init = nullptr;
  mi_shader_exit_fn *exit = nullptr;
  mi_shader_version_fn *version = nullptr;
  mi_set_module_handle_fn *set_module_handle = nullptr;

  // The renderer's run: init without a block begins it (false if the module
  // did not ask for its instances), exit without a block ends it. A test
  // that plays two renderers in one process opens the module twice.
  bool begin_run(const miCamera &camera);
  void end_run();
  // The initialisation of one instance, in this host's run (begun first if
  // none is open, before any thread initialises another instance): with the
  // block, as the module asks. False if the module did not ask.
  bool init_instance(lens_block &block, const miCamera &camera);
  // One eye ray along dir (internal space) from the origin.
  miBoolean shoot(eye_ray &ray, lens_block &block, const miVector &dir);

 private:
  void *handle_ = nullptr;
  std::string error_;
  std::atomic<bool> in_run_{false};
  std::atomic<bool> asked_{false};
};

// True when path is loaded in this process (dlopen with RTLD_NOLOAD).
bool is_loaded(const std::string &path);

// The handle of the executable, and a loaded copy of the alternative host.
void *executable_handle();
void *open_alt_host(std::string *error);

using reference::bits;
using reference::from_bits;
inline bool same_bits(const miVector &a, const miVector &b) {
  return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
}
// Finite and not zero: what the renderer may be handed.
bool usable(const miVector &v);
std::string show(const miVector &v);

}  // namespace rel
