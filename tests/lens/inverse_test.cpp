// The inverse mapping and the fold: residuals and flags, against the forward
// mapping and against the fold of a purely radial lens worked out by hand.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <utility>
#include <vector>

#include "lens/lens_model.h"
#include "lens/st_map.h"
#include "tests/lens/lens_cases.h"

namespace lens_test {
namespace {

using lens::image_point;

// The forward mapping in single precision moves a point by a few ulps of its
// film position (about 1e-7 of half the film diagonal per operation, some
// twenty operations); at the sizes here (under 100 pixels) that is far below
// 1e-4 pixel, so a round trip through it must land within that.
constexpr double round_trip_tolerance = 1e-4;

// Every undistorted pixel centre of a mild lens, and a margin beyond the
// frame (10% on each side: the pincushion's reach ends not far beyond), maps back with a converged
// residual; the redistort of each pixel centre undistorts back onto it.
TEST(Inverse, ConvergesEverywhereOnMildLenses) {
  for (const named_lens &c : mild_lenses()) {
    SCOPED_TRACE(c.name);
    const lens::lens_model m(c.d);
    EXPECT_TRUE(m.frame_fold_free());
    for (double y = -0.1 * c.d.height; y <= 1.1 * c.d.height; y += 0.5)
      for (double x = -0.1 * c.d.width; x <= 1.1 * c.d.width; x += 0.5) {
        const lens::inverse_result r = m.distort_point({x, y});
        ASSERT_TRUE(r.ok) << "undistorted " << x << ", " << y << ": residual " << r.residual;
        ASSERT_LE(r.residual, lens::max_residual);
        // The residual is what it claims to be.
        const image_point back = m.undistort_point_double(r.distorted);
        EXPECT_NEAR(hypot(back.x - x, back.y - y), r.residual, 1e-12);
      }
    for (int j = 0; j < c.d.height; ++j)
      for (int i = 0; i < c.d.width; ++i) {
        const lens::forward_result f = m.undistort_point(i + 0.5f, j + 0.5f);
        ASSERT_TRUE(f.bent);
        const lens::inverse_result r = m.distort_point(f.undistorted);
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(r.distorted.x, i + 0.5, round_trip_tolerance) << i << ", " << j;
        EXPECT_NEAR(r.distorted.y, j + 0.5, round_trip_tolerance) << i << ", " << j;
      }
  }
}

// For k < 0 and nothing else the forward mapping is r -> r (1 + k r²) along
// every ray from the centre: it folds at r² = -1 / (3k), where it reaches
// its largest radius, 2/3 of the fold radius. Film radius r is in half
// diagonals, so on a square-pixel frame one unit is half the diagonal in
// pixels.
TEST(Fold, FlagsExactlyThePointsBeyondTheRadialFold) {
  const int W = 96, H = 54;
  const lens::lens_model m(folding_lens(W, H));
  ASSERT_FALSE(m.frame_fold_free());
  const double k = -0.5;
  const double half_diagonal = 0.5 * hypot(W, H);
  const double fold = sqrt(-1 / (3 * k)) * half_diagonal;
  const double reach = fold * (1 + k * (-1 / (3 * k)));

  for (const double angle : {0.0, 0.4, 1.5707963, 2.5, 4.0}) {
    EXPECT_NEAR(m.fold_radius(cos(angle), sin(angle)), fold, 1e-6 * fold) << angle;
  }
  EXPECT_EQ(m.fold_radius(0, 0), INFINITY);

  const image_point centre = m.centre();
  int beyond = 0, flagged_inverse = 0;
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      const image_point p{i + 0.5, j + 0.5};
      const double r = hypot(p.x - centre.x, p.y - centre.y);
      if (fabs(r - fold) < 1e-3) continue;
      EXPECT_EQ(m.beyond_fold(p), r > fold) << i << ", " << j;
      beyond += r > fold;
      // As an undistorted point: points within the fold's reach come back
      // from inside the fold, the others have no distorted point there.
      if (fabs(r - reach) < 1e-3) continue;
      const lens::inverse_result inv = m.distort_point(p);
      EXPECT_EQ(inv.ok, r < reach) << i << ", " << j << ": residual " << inv.residual;
      flagged_inverse += !inv.ok;
      if (inv.ok) {
        EXPECT_LT(hypot(inv.distorted.x - centre.x, inv.distorted.y - centre.y), fold);
      }
    }
  EXPECT_GT(beyond, 0);
  EXPECT_GT(flagged_inverse, 0);
}

// On lenses that fold in other ways (curvature, quartic, squeeze), every
// result the inverse calls good is good: converged, and on the centre's side
// of the fold; and a good share of them are.
TEST(Inverse, GoodResultsAreNeverBeyondTheFold) {
  lens::description d = folding_lens(64, 48);
  const lens::parameters lenses[] = {
      {-0.3f, 1.5f, 0.2f, -0.4f, 0.1f}, {0.2f, 1, 0, 0, -0.35f}, {-0.6f, 0.7f, -0.3f, 0.3f, 0}};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(-16, 80), y(-12, 60);
  for (const lens::parameters &p : lenses) {
    d.params = p;
    d.cam.x_offset = 2.5f;
    const lens::lens_model m(d);
    int good = 0;
    for (int n = 0; n < 3000; ++n) {
      const lens::inverse_result r = m.distort_point({x(random), y(random)});
      if (!r.ok) continue;
      ++good;
      EXPECT_LE(r.residual, lens::max_residual);
      EXPECT_FALSE(m.beyond_fold(r.distorted));
    }
    EXPECT_GT(good, 300) << p.distortion;
  }
}

// Points are solved many at once, in lanes that stop as they converge: a
// result must not depend on its neighbours or on where its batch starts.
// Points that converge at once, ones that need the careful path and ones
// that are not points, mixed in batches that start at different offsets.
TEST(Inverse, ResultsDoNotDependOnTheBatch) {
  lens::description d = folding_lens(64, 48);
  d.params = {-0.3f, 1.5f, 0.2f, -0.4f, 0.1f};
  d.cam.x_offset = 2.5f;
  const lens::lens_model m(d);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> x(-16, 80), y(-12, 60);
  std::vector<image_point> points;
  for (int n = 0; n < 97; ++n) points.push_back({x(random), y(random)});
  points[40] = {NAN, 3};
  points[41] = m.centre();
  auto bits = [](double f) {
    uint64_t b;
    memcpy(&b, &f, 8);
    return b;
  };
  for (const size_t start : {size_t(0), size_t(5), size_t(31)}) {
    std::vector<lens::inverse_result> batch(points.size() - start);
    m.distort_points(points.data() + start, batch.size(), batch.data());
    for (size_t i = 0; i < batch.size(); ++i) {
      const lens::inverse_result alone = m.distort_point(points[start + i]);
      SCOPED_TRACE("start " + std::to_string(start) + ", point " + std::to_string(start + i));
      EXPECT_EQ(batch[i].ok, alone.ok);
      EXPECT_EQ(bits(batch[i].distorted.x), bits(alone.distorted.x));
      EXPECT_EQ(bits(batch[i].distorted.y), bits(alone.distorted.y));
      EXPECT_EQ(bits(batch[i].residual), bits(alone.residual));
    }
  }
}

// A lens the shader cannot make, or a point that is not one: every result
// flagged, at once.
TEST(Inverse, FlagsEverythingOfDegenerateLensesAndPoints) {
  std::vector<lens::description> lenses;
  for (const named_lens &c : degenerate_lenses())
    if (c.d.params.quartic == 0) lenses.push_back(c.d);
  lens::description d = folding_lens(8, 6);
  d.params.distortion = NAN;
  lenses.push_back(d);
  d = folding_lens(8, 6);
  d.cam.aspect = NAN;
  lenses.push_back(d);
  d = folding_lens(0, 6);
  lenses.push_back(d);
  for (const lens::description &l : lenses) {
    const lens::lens_model m(l);
    EXPECT_TRUE(m.degenerate());
    const lens::inverse_result r = m.distort_point({3.5, 2.5});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(m.beyond_fold({3.5, 2.5}));
  }
  const lens::lens_model good(mild_lenses()[1].d);
  EXPECT_FALSE(good.degenerate());
  EXPECT_FALSE(good.distort_point({NAN, 1}).ok);
  EXPECT_FALSE(good.distort_point({1, INFINITY}).ok);
  EXPECT_FALSE(good.distort_point({1e300, 1}).ok);
}

// Values each finite, of which the shader bends no ray: the lens says so and
// why, naming the value, and its maps tell the shader's story (the redistort
// map passes every pixel through, flagged; the undistort map flags every
// pixel), not a distortion of the double-precision formulas.
TEST(Inverse, ExtremeValuesMakeNoLensAsTheShaderMakesNone) {
  const std::pair<lens::description, const char *> cases[] = {
      {make(16, 9, {3e38f, 36, {}, 0, 0}, {0.1f, 1, 0, 0, 0}), "focal 3e+38 is too large"},
      {make(16, 9, {1.9e19f, 36, {}, 0, 0}, {0.1f, 1, 0, 0, 0}), "focal 1.9e+19 is too large"},
      {make(16, 9, {35, 3e38f, {}, 0, 0}, {0.1f, 1, 0, 0, 0}), "aperture 3e+38"},
      {make(16, 9, {35, 36, {}, 0, -2e11f}, {0, 1, 0, 0, 0}), "offsets (0, -2e+11)"},
      {make(16, 9, {35, 36, {}, 0, 0}, {0.1f, 1e-40f, 0, 0, 0}), "over squeeze 1e-40"},
      {make(16, 9, {1e-38f, 36, {}, 0, 0}, {0.1f, 1, 0, 0, 0}), "focal 1e-38 is too small"},
      {make(16, 9, {35, 36, {}, 0, 0}, {0, 0, 0, 0, 0}), "squeeze is 0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.second);
    const lens::lens_model m(c.first);
    ASSERT_TRUE(m.degenerate());
    EXPECT_NE(m.degenerate_reason().find(c.second), std::string::npos) << m.degenerate_reason();
    for (const lens::direction dir : {lens::direction::redistort, lens::direction::undistort}) {
      const lens::st_planes p = lens::st_map(m, dir);
      for (size_t i = 0; i < p.a.size(); ++i) ASSERT_EQ(p.a[i], 0) << "pixel " << i;
    }
    for (int j = 0; j < 9; ++j)
      for (int i = 0; i < 16; ++i) ASSERT_FALSE(m.undistort_point(i + 0.5f, j + 0.5f).bent);
  }
  // Lenses the shader bends in part: every point the inverse accepts is one
  // whose ray the shader bends; a point it passes unbent is no answer, even
  // where the double-precision formulas would map it onto the target (a
  // quartic of 1e-40 far out: u⁴ overflows in single precision).
  std::vector<image_point> targets;
  for (int j = -9; j < 18; ++j)
    for (int i = -16; i < 32; ++i) targets.push_back({i + 0.5, j + 0.5});
  for (const double far : {1e11, 1e13, 1e14}) targets.push_back({far, 4.5});
  for (const lens::description &d :
       {make(16, 9, {35, 36, {}, 0, 0}, {3e38f, 1, 0, 0, 0}),
        make(16, 9, {35, 36, {}, 0, 0}, {0, 1, 0, 0, 1e-40f}), degenerate_lenses().back().d}) {
    const lens::lens_model m(d);
    ASSERT_FALSE(m.degenerate());
    int accepted = 0;
    for (const image_point &p : targets) {
      const lens::inverse_result r = m.distort_point(p);
      if (!r.ok) continue;
      ++accepted;
      EXPECT_TRUE(
          m.undistort_point(static_cast<float>(r.distorted.x), static_cast<float>(r.distorted.y))
              .bent)
          << "accepted " << r.distorted.x << ", " << r.distorted.y << " for " << p.x << ", " << p.y;
    }
    EXPECT_GT(accepted, 0);
  }
  // Just inside single precision the same values make a lens, bent
  // everywhere in the frame.
  for (const lens::description &d : {make(16, 9, {1.8e19f, 36, {}, 0, 0}, {0.1f, 1, 0, 0, 0}),
                                     make(16, 9, {35, 36, {}, 0, -1e9f}, {0, 1, 0, 0, 0})}) {
    const lens::lens_model m(d);
    EXPECT_FALSE(m.degenerate()) << m.degenerate_reason();
    EXPECT_EQ(m.degenerate_reason(), "");
    EXPECT_TRUE(m.undistort_point(0.5f, 0.5f).bent);
  }
}

}  // namespace
}  // namespace lens_test
