// The coefficient set for the cameras and lenses whose values are known by
// hand, and the dependencies of each coefficient on the parameters.
#include <gtest/gtest.h>
#include <math.h>

#include "model/derive_coefficients.h"
#include "tests/support/reference.h"

namespace {

using model::bend_coefficients;

// Both argument lists are filled by position, so their order must follow the fields of the two
// structs derive_coefficients takes; two floats swapped here would still compile.
bend_coefficients derive(const reference::camera &c, const reference::lens &l) {
  return model::derive_coefficients(
      {c.focal, c.aperture, c.aspect, c.x_offset, c.y_offset},
      {l.distortion, l.squeeze, l.curvature_x, l.curvature_y, l.quartic});
}

// Callers index this from 0 to 4, which needs the five cx_ floats to lie side by side in the
// struct in the order xx, yy, xxxx, xxyy, yyyy; vertical() needs the same of the cy_ floats.
const float *horizontal(const bend_coefficients &c) { return &c.cx_xx; }
const float *vertical(const bend_coefficients &c) { return &c.cy_xx; }

}  // namespace

TEST(Coefficients, UnitCamera) {
  const bend_coefficients c = derive({1.0f, 2.0f, 1.0f, 0.0f, 0.0f}, {0, 1, 0, 0, 0});
  // H = 2, D = sqrtf(8) * 0.5 = sqrt(2) rounded: both film sides are 2 / D.
  const float D = sqrtf(8.0f) * 0.5f;
  // Halving is exact in binary, so D is rounded once, in sqrtf, and can match the rounded double
  // sqrt(2) to the bit.
  EXPECT_EQ(reference::bits(D), reference::bits(reference::r(sqrt(2.0))));
  EXPECT_EQ(reference::bits(c.norm_film_width), reference::bits(reference::div(2.0f, D)));
  EXPECT_EQ(reference::bits(c.norm_film_height), reference::bits(c.norm_film_width));
  EXPECT_NEAR(c.norm_film_width, sqrt(2.0), 1e-6);
  EXPECT_EQ(c.tan_half_x, 1.0f);
  EXPECT_EQ(c.tan_half_y, 1.0f);
  // Comparing bits with 0 demands +0; a -0 would pass an ordinary comparison with 0.
  EXPECT_EQ(reference::bits(c.norm_offset_x), 0u);
  EXPECT_EQ(reference::bits(c.norm_offset_y), 0u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(reference::bits(horizontal(c)[i]), 0u) << i;
    EXPECT_EQ(reference::bits(vertical(c)[i]), 0u) << i;
  }
}

TEST(Coefficients, MatchTheReferenceBitForBit) {
  const reference::camera camera{35.0f, 36.0f, 1.7777778f, 0.3f, -0.2f};
  const reference::lens lens{-0.07f, 1.3f, 0.011f, -0.023f, 0.004f};
  const bend_coefficients c = derive(camera, lens);
  const reference::set r = reference::coefficients(camera, lens);
  // Both arrays must keep the same order, as a failure prints just the index: 0 to 5 are offsets,
  // film sides and tangents, 6 to 10 the cx_ values, 11 to 15 the cy_ values.
  const float got[16] = {c.norm_offset_x, c.norm_offset_y, c.norm_film_width, c.norm_film_height,
                         c.tan_half_x,    c.tan_half_y,    c.cx_xx,           c.cx_yy,
                         c.cx_xxxx,       c.cx_xxyy,       c.cx_yyyy,         c.cy_xx,
                         c.cy_yy,         c.cy_xxxx,       c.cy_xxyy,         c.cy_yyyy};
  const float want[16] = {r.nox,   r.noy,   r.nfw,   r.nfh,   r.thx,   r.thy,   r.cx[0], r.cx[1],
                          r.cx[2], r.cx[3], r.cx[4], r.cy[0], r.cy[1], r.cy[2], r.cy[3], r.cy[4]};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(reference::bits(got[i]), reference::bits(want[i])) << i;
}

TEST(Coefficients, EachParameterMovesOnlyItsCoefficients) {
  const reference::camera camera{35.0f, 36.0f, 1.5f, 0.0f, 0.0f};
  const reference::lens base{0.1f, 1.0f, 0.02f, -0.03f, 0.05f};
  const bend_coefficients b = derive(camera, base);

  // Squeeze 2 halves every horizontal coefficient, a negative one turns
  // their sign; the vertical ones stay.
  for (float squeeze : {2.0f, -1.0f}) {
    reference::lens l = base;
    l.squeeze = squeeze;
    const bend_coefficients c = derive(camera, l);
    for (int i = 0; i < 5; ++i) {
      // The base squeeze is 1, so the expected value is the base one over the new squeeze.
      // Dividing by 2 or -1 is exact, which lets the floats be compared without a tolerance.
      EXPECT_EQ(horizontal(c)[i], horizontal(b)[i] / squeeze) << "squeeze " << squeeze << " " << i;
      EXPECT_EQ(reference::bits(vertical(c)[i]), reference::bits(vertical(b)[i]));
    }
  }

  // curvature_x moves only cx_yy, curvature_y only cy_xx.
  struct only {
    float reference::lens::*parameter;
    const float bend_coefficients::*moved;
  };
  for (const only &o : {only{&reference::lens::curvature_x, &bend_coefficients::cx_yy},
                        only{&reference::lens::curvature_y, &bend_coefficients::cy_xx}}) {
    reference::lens l = base;
    l.*o.parameter = 0.4f;
    const bend_coefficients c = derive(camera, l);
    for (int i = 0; i < 5; ++i) {
      // Addresses translate the member pointer to an index: cx_yy matches at horizontal i = 1 and
      // at no vertical i.
      const bool is_moved_h = &horizontal(c)[i] == &(c.*o.moved);
      const bool is_moved_v = &vertical(c)[i] == &(c.*o.moved);
      // Comparing two booleans checks both sides: the matched coefficient must differ from the
      // base, and the other nine must not.
      EXPECT_EQ(horizontal(c)[i] != horizontal(b)[i], is_moved_h) << i;
      EXPECT_EQ(vertical(c)[i] != vertical(b)[i], is_moved_v) << i;
    }
  }
}
