// The tests' renderer: the host functions the module looks up (defined in
// host_functions.cpp, compiled into every test executable that plays the
// renderer, which exports them, and built a second time as the library
// qlb_test_alt_host so that a handle change can be observed), and one eye
// ray's world, with a record of every host call the module makes for it.
//
// Camera space is internal space turned a quarter turn about z, so that a
// module that skipped a conversion would bend the wrong axis:
//   to camera (x, y, z) -> (y, -x, z),  from camera (x, y, z) -> (-y, x, z).
// Both turns are exact: a direction the module hands over is exactly what it
// computed, turned back.
//
// The host functions write only into the ray's host_context and never
// allocate, so a render through them can be checked for allocations.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "mi_functions.h"
#include "tests/support/reference.h"

namespace test_support {

// The parameter block as a renderer lays it out from quLensBend.mi, with the
// tag block after it, so one tag offset serves every parameter.
struct lens_block {
  float distortion = 0, squeeze = 1, curvature_x = 0, curvature_y = 0, quartic = 0;
  int32_t enable = 1;
  int32_t tags[6] = {0, 0, 0, 0, 0, 0};
};
constexpr int32_t tag_offset = 6 * 4;
static_assert(sizeof(lens_block) == 48, "six 4-byte parameters, then their tags");

lens_block make_block(const reference::lens &lens, int32_t enable = 1);

enum class call { to_camera, from_camera, trace_eye, phen_eval };

struct record {
  call what;
  int host;  // 1: the executable's, 2: qlb_test_alt_host
  miState *state;
  miVector in;          // conversions: the input; trace: the origin
  miVector out;         // conversions: the output; trace: the direction
  const miVector *org;  // trace: the pointers handed over
  const miVector *dir;
  const void *param;  // phen_eval
};

// The host calls of one ray (or one initialisation), in order, in storage of
// their own. More calls than a ray can make is a fault the host stops at.
class call_log {
 public:
  static constexpr size_t capacity = 16;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const record &operator[](size_t i) const { return records_[i]; }
  const record &front() const { return records_[0]; }
  const record &back() const { return records_[size_ - 1]; }
  const record *begin() const { return records_; }
  const record *end() const { return records_ + size_; }
  void clear() { size_ = 0; }
  void push(const record &r) {
    if (size_ == capacity) {
      fprintf(stderr, "test host: more than %zu host calls for one ray\n", capacity);
      abort();
    }
    records_[size_++] = r;
  }

 private:
  record records_[capacity];
  size_t size_ = 0;
};

// What the host knows of one ray (or one initialisation), hung on the
// state's host_data: how it answers, and what it was asked.
struct host_context {
  miBoolean trace_result = miTRUE;    // what mi_trace_eye returns
  const lens_block *block = nullptr;  // the block being called
  // What mi_phen_eval hands back for an attached parameter of block, by
  // slot; null for the slots set in unanswered. For enable, a sequence
  // consumed one per evaluation when not empty.
  uint32_t attached[6] = {};
  uint8_t unanswered = 0;
  std::vector<int32_t> enable_sequence;
  size_t enable_next = 0;
  // Called on entry to mi_trace_eye and mi_phen_eval when set: a test can
  // hold a call inside the host there.
  void (*in_host)(void *arg) = nullptr;
  void *in_host_arg = nullptr;

  call_log calls;
  int stray_evaluations = 0;  // mi_phen_eval for what is not a parameter of block

  int traces() const;
  // The last traced ray's direction and the host that traced it; zeros when
  // none was traced.
  miVector traced_dir() const;
  int traced_by() const;
};

// One eye ray's whole world: camera, shader record, state and host context.
struct eye_ray {
  miCamera camera{};
  miShader shader{};
  miState state{};
  host_context host;
  miColor result{};

  explicit eye_ray(const miCamera &camera, const lens_block *block = nullptr);
  explicit eye_ray(const reference::camera &camera, const lens_block *block = nullptr);
  eye_ray(const eye_ray &) = delete;
  eye_ray &operator=(const eye_ray &) = delete;
};

// A 640×480 camera.
miCamera make_camera(float focal, float aperture, float aspect, float x_offset = 0,
                     float y_offset = 0);
miCamera make_camera(const reference::camera &camera);

// The host's own conversions, as the module sees them.
inline miVector to_camera(const miVector &v) { return miVector{v.y, -v.x, v.z}; }
inline miVector from_camera(const miVector &v) { return miVector{-v.y, v.x, v.z}; }

inline miVector vec(const reference::vec3 &v) { return miVector{v.x, v.y, v.z}; }
inline reference::vec3 ref(const miVector &v) { return reference::vec3{v.x, v.y, v.z}; }

using reference::bits;
using reference::from_bits;
inline bool identical(const miVector &a, const miVector &b) {
  return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
}
// Finite and not zero: what the renderer may be handed.
inline bool usable(const miVector &v) { return reference::usable(ref(v)); }
// Hex floats and bit patterns.
std::string show(const miVector &v);

// Host calls made with no state or no host_data to this executable's host
// functions: the module must always pass the renderer's state on.
int calls_without_context();

}  // namespace test_support
