// Host functions are found by name in the module the renderer hands over,
// and a function the host lacks is never called.
#include <string>

#include "tests/module/module_fixture.h"

using test_support::eye_ray;
using test_support::lens_block;

namespace {

// The expected traces are computed from these same values that the module is given, so a change
// here moves both sides of the comparison.
const reference::camera film{35.0f, 36.0f, 1.5f, 0.0f, 0.0f};
const reference::lens lens{-0.1f, 1.0f, 0.0f, 0.0f, 0.02f};
const miVector dir{0.3f, -4.0f, -30.0f};

std::string stub_path(const char *name) { return std::string(QLB_STUB_DIR) + "/" + name; }

}  // namespace

TEST_F(ModuleTest, HandingOverAModuleSwitchesEveryHostFunction) {
  test_support::library stub(stub_path(QLB_STUB_PREFIX "stub_host" QLB_STUB_SUFFIX));
  ASSERT_TRUE(stub.is_open()) << stub.error();
  int *stub_calls = stub.find_as<int>("stub_host_calls");
  ASSERT_NE(stub_calls, nullptr);

  lens_block block = test_support::make_block(lens);
  init_instance(block, film);

  // Cached lookups in the executable first, then the stub.
  eye_ray first(film, &block);
  // Without this shot the next one would be the first lookup, and the test could pass even if
  // set_module_handle kept functions found earlier.
  shoot(first, block, dir);
  EXPECT_EQ(first.host.calls.size(), 3u);

  module().set_module_handle(stub.handle());
  eye_ray second(film, &block);
  EXPECT_EQ(shoot(second, block, dir), 3);
  EXPECT_EQ(second.result.r, 42.0f);
  // The ray's own host records nothing while the stub counts three calls, so none of the three
  // still went to the executable.
  EXPECT_TRUE(second.host.calls.empty());
  EXPECT_EQ(*stub_calls, 3);

  // And back: the executable's own handle, then the global scope.
  for (void *handle : {test_support::executable_handle(), static_cast<void *>(nullptr)}) {
    module().set_module_handle(handle);
    eye_ray r(film, &block);
    shoot(r, block, dir);
    EXPECT_EQ(r.host.calls.size(), 3u);
    EXPECT_TRUE(same_bits(expected_trace(film, lens, dir), r.host.calls.back().out));
  }
  // Still 3: the two shots after switching back did not reach the stub.
  EXPECT_EQ(*stub_calls, 3);
  module().set_module_handle(nullptr);
}

TEST_F(ModuleTest, AMissingHostFunctionFailsTheRayAndLeavesTheResult) {
  struct missing_case {
    const char *stub;
    int32_t enable;
    int32_t enable_tag;
  };
  // The trace function is needed even with enable at 0. The evaluation function matters only in
  // the last case, where a nonzero tag is attached to enable.
  const missing_case cases[] = {
      {"stub_host_no_trace", 1, 0},     {"stub_host_no_trace", 0, 0},
      {"stub_host_no_to_camera", 1, 0}, {"stub_host_no_from_camera", 1, 0},
      {"stub_host_no_phen_eval", 1, 5},
  };
  for (const missing_case &c : cases) {
    test_support::library stub(
        stub_path((std::string(QLB_STUB_PREFIX) + c.stub + QLB_STUB_SUFFIX).c_str()));
    ASSERT_TRUE(stub.is_open()) << stub.error();
    int *stub_calls = stub.find_as<int>("stub_host_calls");

    lens_block block = test_support::make_block(lens, c.enable);
    block.tags[5] = c.enable_tag;
    init_instance(block, film);
    module().set_module_handle(stub.handle());
    eye_ray r(film, &block);
    // Values set beforehand, so that a write to the result on the failing path would show.
    r.result = miColor{-1.0f, -2.0f, -3.0f, -4.0f};
    EXPECT_EQ(shoot(r, block, dir), miFALSE) << c.stub;
    EXPECT_EQ(r.result.r, -1.0f) << c.stub;
    EXPECT_EQ(r.result.a, -4.0f) << c.stub;
    // Zero holds also where only the trace function is missing, so the lookups must all succeed
    // before the first call is made.
    EXPECT_EQ(*stub_calls, 0) << c.stub << ": no host call when one is missing";
    // Cleared in each pass before the stub goes out of scope, so the module does not keep the
    // handle of a library object that is gone.
    module().set_module_handle(nullptr);
  }
}

// The plain instance must be initialised first, so that its values are the newest set when the
// attached one fails. The two lenses differ in their first value, -0.1 against 0.3, which lets the
// final trace tell whose values were used.
TEST_F(ModuleTest, AnAttachedScalarTheHostCannotEvaluateLeavesTheInstanceUninitialised) {
  test_support::library stub(stub_path(QLB_STUB_PREFIX "stub_host_no_phen_eval" QLB_STUB_SUFFIX));
  ASSERT_TRUE(stub.is_open()) << stub.error();
  lens_block plain = test_support::make_block(lens);
  init_instance(plain, film);

  lens_block attached = test_support::make_block(reference::lens{0.3f, 1.0f, 0.0f, 0.0f, 0.0f});
  attached.tags[0] = 4;
  // The stub is in place only while the attached instance is initialised; the shot afterwards
  // needs the executable's functions, whose calls the ray records.
  module().set_module_handle(stub.handle());
  init_instance(attached, film);
  module().set_module_handle(nullptr);

  // The instance renders with the newest set there is: the plain one's.
  eye_ray r(film, &attached);
  shoot(r, attached, dir);
  EXPECT_TRUE(same_bits(expected_trace(film, lens, dir), r.host.calls.back().out));
}
