/*
 * Runs the tests' renderer steps through one module, loaded on first use and shared by the whole
 * executable, and computes expected directions separately from the reference.
 */
#include "tests/module/module_fixture.h"

#include <stdio.h>

using namespace test_support;

loaded_module &module() {
  // A function-local static is initialised once even when threads race for it.
  static loaded_module api(QLB_MODULE_PATH);
  if (!api.is_open()) {
    fprintf(stderr, "cannot load %s: %s\n", QLB_MODULE_PATH, api.error().c_str());
    abort();
  }
  return api;
}

void ModuleTest::SetUp() { module().set_module_handle(nullptr); }

void ModuleTest::TearDown() { end_run(); }

void ModuleTest::init_instance(lens_block &block, const reference::camera &camera) {
  ASSERT_TRUE(module().init_instance(block, make_camera(camera)))
      << "the module did not ask for the instance's block";
}

void ModuleTest::end_run() { module().end_run(); }

miBoolean ModuleTest::shoot(eye_ray &ray, lens_block &block, const miVector &dir_internal) {
  return module().shoot(ray, block, dir_internal);
}

miVector expected_trace(const reference::camera &camera, const reference::lens &lens,
                        const miVector &dir_internal) {
  const reference::set set = reference::coefficients(camera, lens);
  // The reference bends in camera space, so the direction is converted on the way in and out.
  const miVector dir_camera = to_camera(dir_internal);
  return from_camera(vec(reference::bend(set, ref(dir_camera))));
}
