// Whole-image maps: the same bits as the per-point forms for every thread
// count, and the field's convention for s, t and a.
#include "lens/st_map.h"

#include <gtest/gtest.h>
#include <string.h>

#include "tests/lens/lens_cases.h"

namespace lens_test {
namespace {

uint32_t bits(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

struct map_case {
  const char *name;
  lens::description d;
  lens::overscan o;
};

std::vector<map_case> map_cases() {
  std::vector<map_case> cases;
  const lens::description &mild = mild_lenses().back().d;
  for (const int W : {1, 37}) {
    lens::description d = mild;
    d.width = W;
    d.height = 23;
    cases.push_back({"mild", d, {}});
    cases.push_back({"mild, overscan", d, {5, 3}});
  }
  cases.push_back({"folding", folding_lens(41, 29), {2, 0}});
  cases.push_back({"overflowing quartic", degenerate_lenses().back().d, {}});
  cases.push_back({"squeeze 0", degenerate_lenses().front().d, {}});
  return cases;
}

TEST(StMap, WholeImageIsThePerPointFormsBitForBit) {
  for (const map_case &c : map_cases())
    for (const lens::direction dir : {lens::direction::redistort, lens::direction::undistort}) {
      const lens::lens_model m(c.d);
      for (const int threads : {1, 2, 3, 7, 0}) {
        SCOPED_TRACE(std::string(c.name) +
                     (dir == lens::direction::redistort ? " redistort" : " undistort") +
                     ", threads " + std::to_string(threads));
        const lens::st_planes p = lens::st_map(m, dir, c.o, threads);
        // An undistort map with overscan is the grown canvas.
        const bool grown = dir == lens::direction::undistort;
        ASSERT_EQ(p.width, c.d.width + (grown ? 2 * c.o.x : 0));
        ASSERT_EQ(p.height, c.d.height + (grown ? 2 * c.o.y : 0));
        ASSERT_EQ(p.s.size(), size_t(p.width) * p.height);
        for (int j = 0; j < p.height; ++j)
          for (int i = 0; i < p.width; ++i) {
            const lens::st_value v = lens::st_map_pixel(m, dir, c.o, i, j);
            const size_t at = size_t(j) * p.width + i;
            ASSERT_EQ(bits(p.s[at]), bits(v.s)) << i << ", " << j;
            ASSERT_EQ(bits(p.t[at]), bits(v.t)) << i << ", " << j;
            ASSERT_EQ(bits(p.a[at]), bits(v.a)) << i << ", " << j;
          }
      }
    }
}

// With no distortion both maps are the identity in the STMap convention:
// column i at s = (i + 0.5) / W, the top row at t = (H - 0.5) / H. With
// overscan X, Y the redistort map is normalised to the (W + 2X) x (H + 2Y)
// source, and the undistort map is that canvas, its pixel (i, j) the frame's
// (i - X, j - Y) sampling the W x H plate. The forward mapping is single
// precision, so to within a few ulps.
TEST(StMap, IdentityLensFollowsTheStMapConvention) {
  lens::description d = mild_lenses().front().d;
  const lens::overscan o{4, 2};
  const int W = d.width, H = d.height;
  const lens::lens_model m(d);
  for (const lens::direction dir : {lens::direction::redistort, lens::direction::undistort}) {
    for (const lens::overscan over : {lens::overscan{}, o}) {
      const lens::st_planes p = lens::st_map(m, dir, over, 2);
      const bool canvas = dir == lens::direction::undistort;
      ASSERT_EQ(p.width, canvas ? W + 2 * over.x : W);
      ASSERT_EQ(p.height, canvas ? H + 2 * over.y : H);
      for (int j = 0; j < p.height; ++j)
        for (int i = 0; i < p.width; ++i) {
          const size_t at = size_t(j) * p.width + i;
          if (canvas) {
            EXPECT_NEAR(p.s[at], (i - over.x + 0.5) / W, 1e-6);
            EXPECT_NEAR(p.t[at], (H - (j - over.y + 0.5)) / H, 1e-6);
          } else {
            EXPECT_NEAR(p.s[at], (i + 0.5 + over.x) / (W + 2.0 * over.x), 1e-6);
            EXPECT_NEAR(p.t[at], (H - (j + 0.5) + over.y) / (H + 2.0 * over.y), 1e-6);
          }
          EXPECT_EQ(p.a[at], 1.0f);
        }
    }
  }
}

// a = 0 marks what cannot be used: everything of a lens the shader cannot
// make, the folded part of a folding one, in both directions; s and t of a
// redistort map are still what the render shows there.
TEST(StMap, FlagsFoldsAndDegenerateLenses) {
  auto flagged = [](const lens::st_planes &p) {
    size_t n = 0;
    for (float a : p.a) n += a == 0;
    return n;
  };
  const lens::lens_model squeeze0(degenerate_lenses().front().d);
  for (const lens::direction dir : {lens::direction::redistort, lens::direction::undistort})
    EXPECT_EQ(flagged(lens::st_map(squeeze0, dir)), size_t(8 * 6));

  const lens::lens_model fold(folding_lens(41, 29));
  const lens::st_planes re = lens::st_map(fold, lens::direction::redistort);
  const lens::st_planes un = lens::st_map(fold, lens::direction::undistort);
  EXPECT_GT(flagged(re), 0u);
  EXPECT_LT(flagged(re), re.a.size() / 2);
  EXPECT_GT(flagged(un), flagged(re)) << "the fold's reach is inside the fold radius";
  // The corners fold, the centre does not.
  EXPECT_EQ(re.a[0], 0.0f);
  EXPECT_EQ(re.a[14 * 41 + 20], 1.0f);
  const lens::forward_result corner = fold.undistort_point(0.5f, 0.5f);
  EXPECT_TRUE(corner.bent);
  EXPECT_NEAR(re.s[0], corner.undistorted.x / 41, 1e-7);
}

}  // namespace
}  // namespace lens_test
