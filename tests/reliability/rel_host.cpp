/*
 * Plays the renderer's side towards a shader module: it builds the records the entry points take
 * and calls them through pointers found with dlsym. An eye_ray ties camera, shader, state and log
 * together, and loaded_module hands those records to init, shade and exit. A successful open must
 * come before init_instance or shoot; init_instance begins the run itself when none is open.
 */
#include "rel_host.h"

#include <dlfcn.h>
#include <stdio.h>

namespace rel {

lens_block make_block(const lens &l, int32_t enable) {
  lens_block b;
  b.distortion = l.distortion;
  b.squeeze = l.squeeze;
  b.curvature_x = l.curvature_x;
  b.curvature_y = l.curvature_y;
  b.quartic = l.quartic;
  b.enable = enable;
  return b;
}

miCamera make_camera(float focal, float aperture, float aspect, float x_offset, float y_offset) {
  miCamera c{};
  c.focal = focal;
  c.aperture = aperture;
  c.aspect = aspect;
  c.x_offset = x_offset;
  c.y_offset = y_offset;
  c.x_resolution = 640;
  c.y_resolution = 480;
  return c;
}

// The state points into this object's own members, so a copy would still refer to the original's
// camera, shader and log.
eye_ray::eye_ray(const miCamera &cam, const lens_block *block) : camera(cam) {
  shader.has_tags = 1;
  shader.tag_offset = tag_offset;
  state.camera = &camera;
  state.shader = &shader;
  state.host_data = &log;
  log.block = block;
}

bool loaded_module::open(const std::string &path) {
  close();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return false;
  }
  shade = reinterpret_cast<mi_shader_fn *>(dlsym(handle_, "quLensBend"));
  init = reinterpret_cast<mi_shader_init_fn *>(dlsym(handle_, "quLensBend_init"));
  exit = reinterpret_cast<mi_shader_exit_fn *>(dlsym(handle_, "quLensBend_exit"));
  version = reinterpret_cast<mi_shader_version_fn *>(dlsym(handle_, "quLensBend_version"));
  set_module_handle =
      reinterpret_cast<mi_set_module_handle_fn *>(dlsym(handle_, "miSetModuleHandle"));
  if (!shade || !init || !exit || !version || !set_module_handle) {
    error_ = path + " lacks an entry point";
    // Clears whatever pointers were found but leaves error_ alone, so the message survives.
    close();
    return false;
  }
  return true;
}

void loaded_module::close() {
  // Drops only this object's reference; the image stays loaded while another handle to it is open.
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  shade = nullptr;
  init = nullptr;
  exit = nullptr;
  version = nullptr;
  set_module_handle = nullptr;
  in_run_ = false;
}

bool loaded_module::begin_run(const miCamera &camera) {
  eye_ray ray(camera);
  miBoolean request = miFALSE;
  init(&ray.state, nullptr, &request);
  // Set even when the module declines, so init_instance then fails on asked_ instead of beginning
  // again.
  in_run_ = true;
  asked_ = request == miTRUE;
  return asked_;
}

void loaded_module::end_run() {
  // exit is null once the module is closed. An open run is not required, so a test can send
  // unmatched ends.
  if (exit) exit(nullptr, nullptr);
  in_run_ = false;
}

bool loaded_module::init_instance(lens_block &block, const miCamera &camera) {
  if (!in_run_ && !begin_run(camera)) return false;
  if (!asked_) return false;
  eye_ray ray(camera, &block);
  miBoolean request = miFALSE;
  init(&ray.state, &block, &request);
  return true;
}

miBoolean loaded_module::shoot(eye_ray &ray, lens_block &block, const miVector &dir) {
  ray.state.dir = dir;
  ray.log.block = &block;
  return shade(&ray.result, &ray.state, &block);
}

bool is_loaded(const std::string &path) {
  void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return false;
  // A successful RTLD_NOLOAD lookup adds a reference, which would otherwise keep the module
  // loaded.
  dlclose(h);
  return true;
}

void *executable_handle() {
  static void *self = dlopen(nullptr, RTLD_NOW);
  return self;
}

void *open_alt_host(std::string *error) {
  void *h = dlopen(QLB_ALT_HOST_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!h && error) *error = dlerror();
  return h;
}

bool usable(const miVector &v) {
  const float c[3] = {v.x, v.y, v.z};
  bool nonzero = false;
  for (float f : c) {
    const uint32_t b = bits(f);
    // An exponent of all ones means infinity or NaN: 0x7fc00000 is rejected here.
    if ((b & 0x7f800000u) == 0x7f800000u) return false;
    // Masking the sign makes -0 (0x80000000) count as zero, while the denormal 0x00000001 counts
    // as nonzero even under denormals-are-zero.
    if (b & 0x7fffffffu) nonzero = true;
  }
  return nonzero;
}

std::string show(const miVector &v) {
  char text[160];
  snprintf(text, sizeof text, "(%a, %a, %a) [%08x %08x %08x]", double(v.x), double(v.y),
           double(v.z), bits(v.x), bits(v.y), bits(v.z));
  return text;
}

}  // namespace rel
