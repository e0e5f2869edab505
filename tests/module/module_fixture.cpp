#include "module_fixture.h"

#include <stdio.h>

module_api::module_api(const std::string &path) : library(path) {
  shade = library.find_as<mi_shader_fn>("quLensBend");
  init = library.find_as<mi_shader_init_fn>("quLensBend_init");
  exit = library.find_as<mi_shader_exit_fn>("quLensBend_exit");
  version = library.find_as<mi_shader_version_fn>("quLensBend_version");
  set_module_handle = library.find_as<mi_set_module_handle_fn>("miSetModuleHandle");
}

module_api &module() {
  static module_api api(QLB_MODULE_PATH);
  if (!api.library.is_open()) {
    fprintf(stderr, "cannot load %s: %s\n", QLB_MODULE_PATH, api.library.error().c_str());
    abort();
  }
  if (!api.shade || !api.init || !api.exit || !api.version || !api.set_module_handle) {
    fprintf(stderr, "%s lacks an entry point\n", QLB_MODULE_PATH);
    abort();
  }
  return api;
}

void ModuleTest::SetUp() { module().set_module_handle(nullptr); }

void ModuleTest::TearDown() { end_run(); }

void ModuleTest::init_instance(test_host::lens_block &block, const reference::camera &camera) {
  test_host::ray ray(camera, &block);
  miBoolean request = miFALSE;
  if (!in_run_) {
    module().init(&ray.state, nullptr, &request);
    in_run_ = true;
    ASSERT_EQ(request, miTRUE);
  }
  module().init(&ray.state, &block, &request);
}

void ModuleTest::end_run() {
  module().exit(nullptr, nullptr);
  in_run_ = false;
}

miBoolean ModuleTest::shoot(test_host::ray &ray, const miVector &dir_internal,
                            test_host::lens_block &block) {
  ray.state.dir = dir_internal;
  ray.ctx.block = &block;
  return module().shade(&ray.result, &ray.state, &block);
}

miVector expected_trace(const reference::camera &camera, const reference::lens &lens,
                        const miVector &dir_internal) {
  const reference::set set = reference::coefficients(camera, lens);
  const miVector dir_camera = test_host::to_camera(dir_internal);
  return test_host::from_camera(test_host::vec(reference::bend(set, test_host::ref(dir_camera))));
}

::testing::AssertionResult same_bits(const miVector &expected, const miVector &actual) {
  const float e[3] = {expected.x, expected.y, expected.z};
  const float a[3] = {actual.x, actual.y, actual.z};
  for (int i = 0; i < 3; ++i) {
    if (reference::bits(e[i]) != reference::bits(a[i])) {
      return ::testing::AssertionFailure()
             << "expected (" << std::hexfloat << e[0] << ", " << e[1] << ", " << e[2]
             << ") got (" << a[0] << ", " << a[1] << ", " << a[2] << "), component " << i;
    }
  }
  return ::testing::AssertionSuccess();
}
