// Rays and lenses that make no bent ray: the renderer must still get a
// finite ray, the one it handed in, exactly as with enable off.
#include <math.h>

#include "tests/module/module_fixture.h"

using test_support::call;
using test_support::eye_ray;
using test_support::lens_block;

TEST_F(ModuleTest, DegenerateRaysAndLensesAreTracedAsReceived) {
  const float inf = INFINITY, nan = NAN;
  const reference::camera film{35.0f, 36.0f, 1.5f, 0.0f, 0.0f};
  const reference::lens lens{-0.1f, 1.0f, 0.0f, 0.0f, 0.02f};
  struct degenerate_case {
    const char *what;
    reference::camera camera;
    reference::lens lens;
    miVector dir;
  };
  // Rows differ in where the numbers break. Squeeze divides the horizontal coefficients, so -0.1
  // over 0 is infinite while 0 over 0 is NaN, and both must end in the unbent ray.
  const degenerate_case cases[] = {
      {"direction in the film plane", film, lens, {0.3f, -0.2f, 0.0f}},
      {"zero direction", film, lens, {0.0f, 0.0f, 0.0f}},
      {"squeeze 0", film, {-0.1f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.3f, -4.0f, -30.0f}},
      {"squeeze 0, no distortion", film, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.3f, -4.0f, -30.0f}},
      {"focal 0", {0.0f, 36.0f, 1.5f, 0.0f, 0.0f}, lens, {0.3f, -4.0f, -30.0f}},
      {"aspect 0", {35.0f, 36.0f, 0.0f, 0.0f, 0.0f}, lens, {0.3f, -4.0f, -30.0f}},
      {"aperture 0", {35.0f, 0.0f, 1.5f, 0.0f, 0.0f}, lens, {0.3f, -4.0f, -30.0f}},
      {"NaN distortion", film, {nan, 1.0f, 0.0f, 0.0f, 0.0f}, {0.3f, -4.0f, -30.0f}},
      {"infinite quartic", film, {0.0f, 1.0f, 0.0f, 0.0f, inf}, {0.3f, -4.0f, -30.0f}},
      {"infinite offset", {35.0f, 36.0f, 1.5f, inf, 0.0f}, lens, {0.3f, -4.0f, -30.0f}},
      // Finite all the way to the tangents, which overflow when squared: the
      // normalised direction would be zero.
      {"tangent overflows", film, {1.0e30f, 1.0f, 0.0f, 0.0f, 0.0f}, {0.3f, -4.0f, -30.0f}},
      {"NaN direction", film, lens, {nan, 0.0f, -1.0f}},
  };
  for (const degenerate_case &c : cases) {
    // Coefficients are derived at initialisation, so each case needs its own init with its own
    // camera and lens.
    lens_block block = test_support::make_block(c.lens);
    init_instance(block, c.camera);
    eye_ray r(c.camera, &block);
    r.state.org = miVector{1.0f, 2.0f, 3.0f};
    // 9 is neither miTRUE nor miFALSE, so getting it back shows that the result is the host's own
    // trace answer.
    r.host.trace_result = 9;
    EXPECT_EQ(shoot(r, block, c.dir), 9) << c.what;
    ASSERT_FALSE(r.host.calls.empty()) << c.what;
    const auto &trace = r.host.calls.back();
    ASSERT_EQ(trace.what, call::trace_eye) << c.what;
    // Pointer equality is stricter than equal numbers: the host must be handed the state's own
    // direction, not a copy of it.
    EXPECT_EQ(trace.dir, &r.state.dir) << c.what;
    EXPECT_EQ(trace.org, &r.state.org) << c.what;
    // Bits are compared because the NaN row would not equal itself under ==.
    EXPECT_TRUE(same_bits(c.dir, trace.out)) << c.what;
    // The block goes out of scope with this iteration, so its run is closed here and the next case
    // begins a new one.
    end_run();
  }
}

TEST_F(ModuleTest, BentRaysPointAlongNegativeZWhateverTheIncomingZ) {
  const reference::camera film{35.0f, 36.0f, 1.5f, 0.0f, 0.0f};
  const reference::lens lens{0.2f, 1.0f, 0.0f, 0.0f, 0.0f};
  lens_block block = test_support::make_block(lens);
  init_instance(block, film);
  for (float z : {-30.0f, 30.0f, -1.0e-3f, 1.0e-3f}) {
    eye_ray r(film, &block);
    const miVector dir{0.3f, -4.0f, z};
    shoot(r, block, dir);
    // The claim about z is one of camera space, so the traced internal-space direction is
    // converted back before its sign is read.
    const miVector traced_camera = test_support::to_camera(r.host.calls.back().out);
    EXPECT_LT(traced_camera.z, 0.0f) << "incoming z " << z;
    EXPECT_TRUE(same_bits(expected_trace(film, lens, dir), r.host.calls.back().out));
  }
}
