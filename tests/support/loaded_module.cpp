/*
 * Loads the shader library, resolves its entry points and drives a run: open, begin_run,
 * init_instance, shoot, end_run. A failed open leaves every entry pointer null. begin_run and
 * shoot call through those pointers unchecked, so open must have succeeded first.
 */
#include "tests/support/loaded_module.h"

namespace test_support {

bool loaded_module::open(const std::string &path) {
  close();
  if (!library_.open(path)) {
    error_ = library_.error();
    return false;
  }
  shade = library_.find_as<mi_shader_fn>("quLensBend");
  init = library_.find_as<mi_shader_init_fn>("quLensBend_init");
  exit = library_.find_as<mi_shader_exit_fn>("quLensBend_exit");
  version = library_.find_as<mi_shader_version_fn>("quLensBend_version");
  set_module_handle = library_.find_as<mi_set_module_handle_fn>("miSetModuleHandle");
  const char *missing = !shade               ? "quLensBend"
                        : !init              ? "quLensBend_init"
                        : !exit              ? "quLensBend_exit"
                        : !version           ? "quLensBend_version"
                        : !set_module_handle ? "miSetModuleHandle"
                                             : nullptr;
  if (missing) {
    // Set before close, which leaves error_ alone, so the message outlives the unloading.
    error_ = path + " lacks the entry point " + missing;
    close();
    return false;
  }
  return true;
}

void loaded_module::close() {
  library_.close();
  shade = nullptr;
  init = nullptr;
  exit = nullptr;
  version = nullptr;
  set_module_handle = nullptr;
  in_run_ = false;
}

bool loaded_module::begin_run(const miCamera &camera) {
  eye_ray ray(camera);
  // Starting from miFALSE, a module that writes nothing counts as not asking for its instances.
  miBoolean request = miFALSE;
  init(&ray.state, nullptr, &request);
  in_run_ = true;
  asked_ = request == miTRUE;
  return asked_;
}

void loaded_module::end_run() {
  if (exit) exit(nullptr, nullptr);
  in_run_ = false;
}

bool loaded_module::init_instance(lens_block &block, const miCamera &camera) {
  // A run whose module declined still counts as open, so later calls skip begin_run and stop at
  // the asked_ test.
  if (!in_run_ && !begin_run(camera)) return false;
  if (!asked_) return false;
  eye_ray ray(camera, &block);
  miBoolean request = miFALSE;
  init(&ray.state, &block, &request);
  return true;
}

miBoolean loaded_module::shoot(eye_ray &ray, lens_block &block, const miVector &dir) {
  ray.state.dir = dir;
  ray.host.block = &block;
  // Emptying the log lets one ray be shot repeatedly without filling its 16 records.
  ray.host.calls.clear();
  return shade(&ray.result, &ray.state, &block);
}

}  // namespace test_support
