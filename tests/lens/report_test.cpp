// The lens report against what it reports on: the overscan against every
// sample of the redistort map, the crop against every pixel of the undistort
// map, the fold against a radial fold worked out by hand.
#include "lens/report.h"

#include <gtest/gtest.h>
#include <math.h>

#include "lens/st_map.h"
#include "tests/lens/lens_cases.h"

namespace lens_test {
namespace {

// Lenses of every kind, at a size where their overscan is many pixels.
const std::vector<named_lens> &report_lenses() {
  static const std::vector<named_lens> lenses = {
      {"barrel", make(192, 108, {35, 36, {}, 0, 0}, {0.1f, 1, 0, 0, 0})},
      {"pincushion", make(130, 110, {50, 24.89f, {}, 0, 0}, {-0.08f, 1, 0, 0, 0})},
      {"offset centre", make(120, 80, {35, 36, {}, 1.3f, -0.9f}, {0.07f, 1, 0, 0, 0})},
      {"anamorphic squeeze", make(140, 60, {40, 36, 2.39f, 0, 0}, {0.12f, 2, 0, 0, 0})},
      {"curvature", make(100, 100, {30, 36, 1.25f, 0.2f, 0.1f}, {0.05f, 1, 0.08f, -0.06f, 0})},
      {"quartic", make(160, 90, {24, 36, {}, 0, 0}, {-0.05f, 1.1f, 0, 0, 0.03f})},
      {"moustache", make(160, 90, {24, 36, {}, 0.4f, 0}, {0.09f, 1, 0, 0, -0.02f})},
  };
  return lenses;
}

TEST(LensReport, OverscanHoldsEverySampleOfTheRedistortMapAndIsTight) {
  for (const named_lens &c : report_lenses()) {
    SCOPED_TRACE(c.name);
    const lens::lens_model lens(c.d);
    const lens::lens_report r = lens::make_report(lens, 3);
    const int W = c.d.width, H = c.d.height;

    // The map over the grown source, as a compositor gets it: every sample
    // in [0, 1].
    const lens::st_planes grown =
        lens::st_map(lens, lens::direction::redistort, {r.overscan_x, r.overscan_y});
    for (size_t k = 0; k < grown.s.size(); ++k) {
      ASSERT_TRUE(grown.s[k] >= 0 && grown.s[k] <= 1) << "pixel " << k << " s " << grown.s[k];
      ASSERT_TRUE(grown.t[k] >= 0 && grown.t[k] <= 1) << "pixel " << k << " t " << grown.t[k];
    }

    // Per side, from the map of the frame alone: the farthest sample lies
    // beyond one pixel less than reported (a thousandth of a pixel for the
    // rounding of s and t to float), and within what is reported.
    const lens::st_planes map = lens::st_map(lens, lens::direction::redistort);
    double left = 0, right = 0, bottom = 0, top = 0;  // pixels beyond each edge
    double x_min = INFINITY, y_up_min = INFINITY;
    for (size_t k = 0; k < map.s.size(); ++k) {
      const double x = map.s[k] * static_cast<double>(W), y_up = map.t[k] * static_cast<double>(H);
      x_min = fmin(x_min, x);
      y_up_min = fmin(y_up_min, y_up);
      left = fmax(left, -x);
      right = fmax(right, x - W);
      bottom = fmax(bottom, -y_up);
      top = fmax(top, y_up - H);
    }
    const struct {
      const char *side;
      int reported;
      double sampled;
    } sides[] = {{"left", r.overscan.left, left},
                 {"right", r.overscan.right, right},
                 {"bottom", r.overscan.bottom, bottom},
                 {"top", r.overscan.top, top}};
    for (const auto &s : sides) {
      SCOPED_TRACE(s.side);
      EXPECT_LE(s.sampled, s.reported + 1e-3);
      if (s.reported > 0) {
        EXPECT_GT(s.sampled, s.reported - 1 - 1e-3);
      }
    }
    EXPECT_EQ(r.overscan_x, std::max(r.overscan.left, r.overscan.right));
    EXPECT_EQ(r.overscan_y, std::max(r.overscan.top, r.overscan.bottom));
    // The plate is the box of the samples.
    EXPECT_NEAR(r.plate.x0, x_min, 1e-3);
    EXPECT_NEAR(H - r.plate.y1, y_up_min, 1e-3);
  }
}

TEST(LensReport, ABarrelNeedsOverscanOnEverySideAPincushionNone) {
  const lens::lens_report barrel = lens::make_report(lens::lens_model(report_lenses()[0].d));
  EXPECT_GT(barrel.overscan.left, 0);
  EXPECT_EQ(barrel.overscan.left, barrel.overscan.right);
  EXPECT_GT(barrel.overscan.top, 0);
  EXPECT_EQ(barrel.overscan.top, barrel.overscan.bottom);
  const lens::lens_report pincushion = lens::make_report(lens::lens_model(report_lenses()[1].d));
  EXPECT_EQ(pincushion.overscan_x, 0);
  EXPECT_EQ(pincushion.overscan_y, 0);
  // An offset centre moves more on one side than the other.
  const lens::lens_report offset = lens::make_report(lens::lens_model(report_lenses()[2].d));
  EXPECT_NE(offset.overscan.left, offset.overscan.right);
  EXPECT_GT(fabs(-offset.plate.y0 - (offset.plate.y1 - 80)), 0.5);
}

TEST(LensReport, OverscanCameraGrowsTheFilmWithTheFrame) {
  struct grow_case {
    lens::description d;
    int x, y;
    float aperture, aspect;  // expected
  };
  const grow_case cases[] = {
      // The image's aspect: the grown image's, in float.
      {make(1920, 1080, {35, 36, {}, 0.5f, -0.25f}, {}), 96, 54, 39.6f, 2112.0f / 1188.0f},
      // A film aspect of its own grows by the ratio of the two growths.
      {make(2048, 858, {40, 24.89f, 2.39f, 0, 0}, {}), 100, 0,
       static_cast<float>(24.89f * (2248.0 / 2048.0)),
       static_cast<float>(2.39f * (2248.0 / 2048.0))},
      {make(100, 100, {30, 36, 1.25f, 0, 0}, {}), 0, 10, 36, static_cast<float>(1.25f / 1.2)},
  };
  for (const grow_case &c : cases) {
    SCOPED_TRACE(c.d.width);
    const lens::description g = lens::overscan_description(c.d, c.x, c.y);
    EXPECT_EQ(g.width, c.d.width + 2 * c.x);
    EXPECT_EQ(g.height, c.d.height + 2 * c.y);
    EXPECT_EQ(g.cam.aperture, c.aperture);
    EXPECT_EQ(g.cam.aspect, c.aspect);
    EXPECT_EQ(g.cam.focal, c.d.cam.focal);
    EXPECT_EQ(g.cam.x_offset, c.d.cam.x_offset);
    EXPECT_EQ(g.cam.y_offset, c.d.cam.y_offset);
  }
}

TEST(LensReport, CropHoldsNoFlaggedPixelAndNoLargerCentredCropDoes) {
  std::vector<named_lens> lenses = report_lenses();
  lenses.push_back({"folding", folding_lens(96, 54)});
  for (const named_lens &c : lenses) {
    SCOPED_TRACE(c.name);
    // Small, so that every centred crop can be tried.
    lens::description d = c.d;
    d.width = std::max(8, d.width / 3);
    d.height = std::max(6, d.height / 3);
    const lens::lens_model lens(d);
    const lens::lens_report r = lens::make_report(lens, 2);
    const lens::st_planes map = lens::st_map(lens, lens::direction::undistort);
    const int W = d.width, H = d.height;
    auto flagged = [&](int i, int j) {
      const size_t k = static_cast<size_t>(j) * W + i;
      return map.a[k] == 0 || map.s[k] < 0 || map.s[k] > 1 || map.t[k] < 0 || map.t[k] > 1;
    };
    auto clean = [&](int X0, int Y0) {
      for (int j = Y0; j < H - Y0; ++j)
        for (int i = X0; i < W - X0; ++i)
          if (flagged(i, j)) return false;
      return true;
    };
    long long count = 0;
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) count += flagged(i, j);
    EXPECT_EQ(r.undistort_flagged, count);
    ASSERT_TRUE(W - 2 * r.crop_x > 0 && H - 2 * r.crop_y > 0);
    EXPECT_TRUE(clean(r.crop_x, r.crop_y));
    const long long area = static_cast<long long>(W - 2 * r.crop_x) * (H - 2 * r.crop_y);
    for (int X0 = 0; 2 * X0 < W; ++X0)
      for (int Y0 = 0; 2 * Y0 < H; ++Y0)
        if (static_cast<long long>(W - 2 * X0) * (H - 2 * Y0) > area) {
          EXPECT_FALSE(clean(X0, Y0)) << "a larger clean crop: " << X0 << ", " << Y0;
        }
  }
}

TEST(LensReport, MildLensesFoldNowhere) {
  for (const named_lens &c : report_lenses()) {
    SCOPED_TRACE(c.name);
    const lens::lens_report r = lens::make_report(lens::lens_model(c.d));
    EXPECT_EQ(r.folds, lens::fold_place::none);
    EXPECT_EQ(r.fold_fraction, 0);
    EXPECT_EQ(r.fold_pixels, 0);
  }
}

TEST(LensReport, RadialFoldAtTheRadiusWorkedOutByHand) {
  // k = -0.5 folds at u² + v² = 1 / 1.5 film half-diagonals: with square
  // pixels a circle of sqrt(2/3) of the image's half-diagonal in pixels.
  const int W = 320, H = 180;
  const lens::lens_model lens(folding_lens(W, H));
  const lens::lens_report r = lens::make_report(lens, 4);
  const double radius = sqrt(2.0 / 3.0) * hypot(W, H) / 2;
  EXPECT_EQ(r.folds, lens::fold_place::frame);
  EXPECT_NEAR(r.fold_radius_px, radius, 1e-4 * radius);
  EXPECT_TRUE(isnan(r.fold_direction_deg)) << "a radial fold has no worst direction";
  // The share of pixel centres outside that circle, but for those within a
  // hundredth of a pixel of it.
  long long outside = 0, near_circle = 0;
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      const double distance = hypot(i + 0.5 - W / 2.0, j + 0.5 - H / 2.0);
      outside += distance > radius;
      near_circle += fabs(distance - radius) < 0.01;
    }
  EXPECT_NEAR(r.fold_pixels, outside, near_circle);
  EXPECT_GT(outside, 0);
  EXPECT_DOUBLE_EQ(r.fold_fraction, static_cast<double>(r.fold_pixels) / (W * H));
}

TEST(LensReport, FoldBeyondTheFrameInsideItsOverscan) {
  // Barrel to the frame's edge, folding back (negative quartic) just beyond
  // it: the frame is whole, the frame grown by its overscan is not.
  const lens::description d = make(160, 90, {35, 36, {}, 0, 0}, {0.4f, 1, 0, 0, -0.35f});
  const lens::lens_model lens(d);
  const lens::lens_report r = lens::make_report(lens, 2);
  EXPECT_EQ(r.fold_pixels, 0);
  ASSERT_GT(r.overscan_x, 0);
  EXPECT_EQ(r.folds, lens::fold_place::overscan);
  EXPECT_TRUE(isfinite(r.fold_radius_px));
  // and not in the frame grown by less.
  EXPECT_FALSE(lens.beyond_fold(lens::image_point{0, 0}));
  EXPECT_TRUE(lens.beyond_fold(lens::image_point{-r.overscan_x + 0.5, -r.overscan_y + 0.5}));
}

TEST(LensReport, NearestFoldIsWhereThePointsBeyondTheFoldBegin) {
  // Along the reported direction, bisect on the fold test of single points:
  // an independent search (positive on a segment, not the first root).
  const named_lens cases[] = {
      {"moustache", report_lenses().back().d},
      {"folding in the overscan", make(160, 90, {35, 36, {}, 0, 0}, {0.4f, 1, 0, 0, -0.35f})},
      {"folding, offset", make(160, 90, {35, 36, {}, 2.0f, 1.0f}, {-0.5f, 1.2f, 0.05f, 0, 0})},
      {"tiny quartic", make(1920, 1080, {35, 36, {}, 0, 0}, {0.01f, 1, 0, 0, -1e-5f})},
  };
  for (const named_lens &c : cases) {
    SCOPED_TRACE(c.name);
    const lens::lens_model lens(c.d);
    const lens::lens_report r = lens::make_report(lens, 2);
    ASSERT_TRUE(isfinite(r.fold_radius_px));
    // Any direction is the worst of a lens that folds all round.
    const double a = (isfinite(r.fold_direction_deg) ? r.fold_direction_deg : 30) *
                     (3.14159265358979323846 / 180);
    const lens::image_point o = lens.centre();
    auto beyond = [&](double t) {
      return lens.beyond_fold(lens::image_point{o.x + t * cos(a), o.y - t * sin(a)});
    };
    double lo = 0, hi = 1;
    while (!beyond(hi)) hi *= 2;
    for (int i = 0; i < 60; ++i) (beyond(0.5 * (lo + hi)) ? hi : lo) = 0.5 * (lo + hi);
    EXPECT_NEAR(r.fold_radius_px, hi, 1e-6 * hi);
    if (c.d.params.squeeze != 1) {
      EXPECT_TRUE(isfinite(r.fold_direction_deg));
    }
  }
}

TEST(LensReport, DisplacementIsTheLargestOverThePixelCentres) {
  for (const named_lens &c : report_lenses()) {
    SCOPED_TRACE(c.name);
    const lens::lens_model lens(c.d);
    const lens::lens_report r = lens::make_report(lens, 3);
    double most = 0;
    for (int j = 0; j < c.d.height; ++j)
      for (int i = 0; i < c.d.width; ++i) {
        const lens::image_point p =
            lens.undistort_point_double(lens::image_point{i + 0.5, j + 0.5});
        most = fmax(most, hypot(p.x - (i + 0.5), p.y - (j + 0.5)));
      }
    // The double-precision form against the shader's single-precision one.
    EXPECT_NEAR(r.max_displacement_px, most, 1e-3);
    const lens::image_point at = lens.undistort_point_double(r.max_displacement_at);
    EXPECT_NEAR(hypot(at.x - r.max_displacement_at.x, at.y - r.max_displacement_at.y), most, 1e-3);
  }
}

TEST(LensReport, JsonNamesThisRelease) {
  const lens::lens_report r = lens::make_report(lens::lens_model(report_lenses()[0].d), 1);
  EXPECT_NE(lens::report_json(r).find("\"version\": \"" QLB_VERSION "\""), std::string::npos);
  EXPECT_EQ(lens::report_json(r), lens::report_json(r, QLB_VERSION));
}

TEST(LensReport, DegenerateLensesReportNoLens) {
  for (const named_lens &c : degenerate_lenses()) {
    SCOPED_TRACE(c.name);
    const lens::lens_model lens(c.d);
    if (!lens.degenerate()) {
      continue;  // bent in part: a lens of its own
    }
    const lens::lens_report r = lens::make_report(lens);
    EXPECT_TRUE(r.degenerate);
    EXPECT_EQ(r.overscan_x, 0);
    EXPECT_EQ(r.overscan_y, 0);
    EXPECT_EQ(r.max_displacement_px, 0);
    EXPECT_EQ(r.folds, lens::fold_place::none);
    EXPECT_EQ(r.crop_x, 0);
    EXPECT_EQ(r.crop_y, 0);
  }
}

}  // namespace
}  // namespace lens_test
