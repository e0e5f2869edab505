// The templated lens (fit/lens_form.h) against the exact single-precision
// lens: the same mapping to float rounding, its inverse, and derivatives that
// a solver can trust.
#include "fit/lens_form.h"

#include <ceres/jet.h>
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "lens/lens_model.h"
#include "tests/lens/lens_cases.h"

namespace {

using lens_test::make;
using lens_test::named_lens;

// The small lenses of the lens tests, and full frames with every value set.
std::vector<named_lens> lenses() {
  std::vector<named_lens> all = lens_test::mild_lenses();
  all.push_back({"HD barrel, offsets",
                 make(1920, 1080, {35, 36, {}, 1.7f, -1.2f}, {0.11f, 1, 0, 0, -0.02f})});
  all.push_back({"HD anamorphic", make(1920, 1080, {50, 36, 2.39f, -0.4f, 0.9f},
                                       {-0.09f, 2, 0.03f, -0.02f, 0.012f})});
  all.push_back({"4K pincushion, squeeze 1.33", make(4096, 2160, {28, 24.89f, {}, 0.3f, 0.25f},
                                                     {-0.07f, 1.33f, 0.01f, 0.015f, 0.02f})});
  return all;
}

// Points of the frame: a grid through its edges, centres and odd places.
std::vector<lens::image_point> grid(const lens::description &d) {
  std::vector<lens::image_point> points;
  for (int j = 0; j <= 12; ++j)
    for (int i = 0; i <= 16; ++i)
      points.push_back(
          {static_cast<float>(d.width * i / 16.0), static_cast<float>(d.height * j / 12.0)});
  points.push_back({0.5, 0.5});
  points.push_back({d.width - 0.5, d.height - 0.5});
  return points;
}

// The single-precision lens rounds each of its steps; its results are exact
// to a few units of 2^-24 (W + H) pixels (measured: below 2 of them).
double float_rounding(const lens::description &d) {
  return 4 * ldexp(static_cast<double>(d.width + d.height), -24);
}

TEST(LensForm, ForwardIsTheExactLensToFloatRounding) {
  for (const named_lens &c : lenses()) {
    const lens::lens_model exact(c.d);
    const fit::frame f = fit::frame_of(c.d);
    double v[fit::value_count];
    fit::values_of(c.d, v);
    double worst = 0;
    for (const lens::image_point p : grid(c.d)) {
      const lens::forward_result r =
          exact.undistort_point(static_cast<float>(p.x), static_cast<float>(p.y));
      ASSERT_TRUE(r.bent) << c.name;
      double ux, uy;
      fit::undistort_point(f, v, p.x, p.y, &ux, &uy);
      worst = fmax(worst, hypot(ux - r.undistorted.x, uy - r.undistorted.y));
    }
    EXPECT_LE(worst, float_rounding(c.d)) << c.name;
  }
}

TEST(LensForm, InverseUndoesTheForward) {
  for (const named_lens &c : lenses()) {
    const lens::lens_model exact(c.d);
    const fit::frame f = fit::frame_of(c.d);
    double v[fit::value_count];
    fit::values_of(c.d, v);
    for (const lens::image_point p : grid(c.d)) {
      double ux, uy, x, y;
      fit::undistort_point(f, v, p.x, p.y, &ux, &uy);
      fit::distort_point(f, v, ux, uy, &x, &y);
      EXPECT_LE(hypot(x - p.x, y - p.y), 1e-9 * (c.d.width + c.d.height))
          << c.name << " at " << p.x << ", " << p.y;
      // The library's own inverse of the same undistorted point.
      const lens::inverse_result r = exact.distort_point({ux, uy});
      ASSERT_TRUE(r.ok) << c.name;
      EXPECT_LE(hypot(x - r.distorted.x, y - r.distorted.y), 1e-3) << c.name;
    }
  }
}

TEST(LensForm, JetDerivativesAreTheDifferences) {
  using jet = ceres::Jet<double, fit::value_count>;
  const lens::description d =
      make(1920, 1080, {40, 36, {}, 0.8f, -0.5f}, {0.08f, 1.4f, 0.02f, -0.03f, 0.01f});
  const fit::frame f = fit::frame_of(d);
  double v[fit::value_count];
  fit::values_of(d, v);
  jet vj[fit::value_count];
  for (int i = 0; i < fit::value_count; ++i) vj[i] = jet(v[i], i);
  for (const lens::image_point p :
       {lens::image_point{10.5, 20.5}, lens::image_point{1700.25, 900.75},
        lens::image_point{960, 540}}) {
    jet ux, uy, dx, dy;
    fit::undistort_point(f, vj, jet(p.x), jet(p.y), &ux, &uy);
    fit::distort_point(f, vj, jet(p.x), jet(p.y), &dx, &dy, 12);
    for (int i = 0; i < fit::value_count; ++i) {
      const double h = 1e-6;
      double lo[fit::value_count], hi[fit::value_count];
      for (int j = 0; j < fit::value_count; ++j) lo[j] = hi[j] = v[j];
      lo[i] -= h;
      hi[i] += h;
      double x0, y0, x1, y1, a0, b0, a1, b1;
      fit::undistort_point(f, lo, p.x, p.y, &x0, &y0);
      fit::undistort_point(f, hi, p.x, p.y, &x1, &y1);
      fit::distort_point(f, lo, p.x, p.y, &a0, &b0, 12);
      fit::distort_point(f, hi, p.x, p.y, &a1, &b1, 12);
      const char *name = fit::value_names[i];
      EXPECT_NEAR(ux.v[i], (x1 - x0) / (2 * h), 1e-4 * (1 + fabs(ux.v[i]))) << name;
      EXPECT_NEAR(uy.v[i], (y1 - y0) / (2 * h), 1e-4 * (1 + fabs(uy.v[i]))) << name;
      EXPECT_NEAR(dx.v[i], (a1 - a0) / (2 * h), 1e-4 * (1 + fabs(dx.v[i]))) << name;
      EXPECT_NEAR(dy.v[i], (b1 - b0) / (2 * h), 1e-4 * (1 + fabs(dy.v[i]))) << name;
    }
  }
}

TEST(LensForm, TangentsAreTheUndistortedPinhole) {
  // The centre of the frame looks along the axis; a point at the frame's
  // right edge along the half film width over the focal.
  const lens::description d = make(2048, 858, {35, 36, {}, 0, 0}, {0, 1, 0, 0, 0});
  const fit::frame f = fit::frame_of(d);
  double tx, ty, x, y;
  fit::tangents_from_undistorted_point(f, 1024.0, 429.0, &tx, &ty);
  EXPECT_EQ(tx, 0);
  EXPECT_EQ(ty, 0);
  fit::tangents_from_undistorted_point(f, 2048.0, 0.0, &tx, &ty);
  EXPECT_DOUBLE_EQ(tx, 18.0 / 35);
  EXPECT_DOUBLE_EQ(ty, (36.0 / static_cast<double>(2048.0f / 858.0f)) / 2 / 35);
  fit::undistorted_point_from_tangents(f, tx, ty, &x, &y);
  EXPECT_NEAR(x, 2048, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
}

}  // namespace
