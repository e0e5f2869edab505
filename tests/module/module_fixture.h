// The built module, loaded once per test executable as a renderer loads it,
// and the steps of the renderer's protocol that every test needs.
#pragma once

#include <gtest/gtest.h>

#include "mi_types.h"
#include "support/library.h"
#include "test_host.h"

struct module_api {
  test_support::library library;
  mi_shader_fn *shade;
  mi_shader_init_fn *init;
  mi_shader_exit_fn *exit;
  mi_shader_version_fn *version;
  mi_set_module_handle_fn *set_module_handle;

  explicit module_api(const std::string &path);
};

module_api &module();

// Each test starts with host functions from the executable and ends the run,
// which releases every instance's set.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The renderer's initialisation of one instance, in the test's run: the
  // run begins (init without a block) if none is open, then, as the module
  // asks, the instance's init with its block.
  void init_instance(test_host::lens_block &block, const reference::camera &camera);
  // The end of the run (exit without a block), which releases the sets.
  void end_run();

  // One eye ray with an internal-space direction; the ray's record holds the
  // calls it caused.
  miBoolean shoot(test_host::ray &ray, const miVector &dir_internal, test_host::lens_block &block);

 private:
  bool in_run_ = false;
};

// The internal-space direction the host must receive for an internal-space
// eye ray, by the independent reference.
miVector expected_trace(const reference::camera &camera, const reference::lens &lens,
                        const miVector &dir_internal);

// Bit-exact comparison with a readable failure message.
::testing::AssertionResult same_bits(const miVector &expected, const miVector &actual);
