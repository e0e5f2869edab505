// The built module, loaded once per test executable as a renderer loads it,
// and the steps of the renderer's protocol that every test needs.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/expect.h"
#include "tests/support/loaded_module.h"

using test_support::same_bits;

// Aborts the executable if the module cannot be loaded or lacks an entry
// point: no test means anything then.
test_support::loaded_module &module();

// Each test starts with host functions from the executable and ends the run,
// which releases every instance's set.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The renderer's initialisation of one instance, in the test's run: the
  // run begins (init without a block) if none is open, then, as the module
  // asks, the instance's init with its block.
  void init_instance(test_support::lens_block &block, const reference::camera &camera);
  // The end of the run (exit without a block), which releases the sets.
  void end_run();

  // One eye ray with an internal-space direction; the ray's record holds the
  // calls it caused.
  miBoolean shoot(test_support::eye_ray &ray, test_support::lens_block &block,
                  const miVector &dir_internal);
};

// The internal-space direction the host must receive for an internal-space
// eye ray, by the independent reference.
miVector expected_trace(const reference::camera &camera, const reference::lens &lens,
                        const miVector &dir_internal);
