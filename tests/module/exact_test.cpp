// The bent directions, bit for bit, against values that do not come from the
// module: the worked examples, a table written by an independent script, and
// a seeded sweep against the double-rounding reference.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tests/module/module_fixture.h"

using test_support::eye_ray;
using test_support::lens_block;

namespace {

// Bends one camera-space direction through the whole protocol: the direction
// enters in internal space and the traced direction comes back to camera space.
miVector bend_through_module(const reference::camera &camera, lens_block &block,
                             const miVector &dir_camera) {
  // A new eye_ray for each call keeps its host record separate, so back() is this ray's trace. The
  // block must have been initialised, and the bit comparisons of the callers need the conversions
  // both ways to lose no bits.
  eye_ray r(camera, &block);
  r.state.dir = test_support::from_camera(dir_camera);
  module().shade(&r.result, &r.state, &block);
  return test_support::to_camera(r.host.calls.back().out);
}

class Exact : public ModuleTest {
 protected:
  // The block is local but its set stays with the module until the run ends; a test that bends
  // through many lenses therefore calls end_run() itself.
  miVector bend(const reference::camera &camera, const reference::lens &lens,
                const miVector &dir_camera) {
    lens_block block = test_support::make_block(lens);
    init_instance(block, camera);
    return bend_through_module(camera, block, dir_camera);
  }
};

}  // namespace

TEST_F(Exact, WorkedExamples) {
  const reference::camera unit{1.0f, 2.0f, 1.0f, 0.0f, 0.0f};
  struct example {
    float squeeze;
    float x, z;  // the traced direction, as the model's worked example gives it
  };
  for (const example &e : {example{1.0f, 0.724f, -0.690f}, example{2.0f, 0.716f, -0.698f}}) {
    const reference::lens lens{0.1f, e.squeeze, 0.0f, 0.0f, 0.0f};
    // Distortion moves x by 0.05 at squeeze 1 and by half that at squeeze 2. For the first, the
    // length is sqrt(1.05 * 1.05 + 1) = 1.45, giving 1.05 / 1.45 = 0.724 and -1 / 1.45 = -0.690.
    const miVector bent = bend(unit, lens, miVector{1.0f, 0.0f, -1.0f});
    // (1.05, 0, -1) and (1.025, 0, -1) normalised, to the digits given...
    EXPECT_NEAR(bent.x, e.x, 5e-4) << "squeeze " << e.squeeze;
    EXPECT_EQ(reference::bits(bent.y), 0u);
    EXPECT_NEAR(bent.z, e.z, 5e-4);
    // ...and to the bit.
    const reference::set set = reference::coefficients(unit, lens);
    EXPECT_TRUE(same_bits(test_support::vec(reference::bend(set, {1.0f, 0.0f, -1.0f})), bent));
  }
}

TEST_F(Exact, NeutralLensHandsBackTheDirectionNormalised) {
  const reference::camera camera{35.0f, 36.0f, 1.5f, 0.0f, 0.0f};
  const reference::lens neutral{0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  for (const miVector &d : {miVector{0.0f, 0.0f, -1.0f}, miVector{3.0f, -2.0f, -35.0f},
                            miVector{-9.0f, 6.0f, -20.0f}}) {
    const miVector bent = bend(camera, neutral, d);
    // Taken in double so that the expected value adds almost no rounding of its own. For (3, -2,
    // -35) it is sqrt(1238) = 35.185, so x must be about 0.0853.
    const double n = sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    EXPECT_NEAR(bent.x, d.x / n, 2e-7);
    EXPECT_NEAR(bent.y, d.y / n, 2e-7);
    EXPECT_NEAR(bent.z, d.z / n, 2e-7);
    EXPECT_TRUE(same_bits(test_support::vec(reference::bend(
                              reference::coefficients(camera, neutral), test_support::ref(d))),
                          bent));
  }
}

TEST_F(Exact, ARayThroughTheDistortionCentreIsNotBent) {
  const reference::camera camera{35.0f, 36.0f, 1.5f, 1.5f, -0.75f};
  const reference::lens strong{-0.3f, 1.3f, 0.1f, -0.2f, 0.05f};
  // With z at minus the focal length, x and y are the film position itself, here equal to the
  // camera's offsets. The distance from the centre is then zero up to rounding, and even this
  // strong lens has nothing to scale.
  const miVector centre{1.5f, -0.75f, -35.0f};
  const miVector bent = bend(camera, strong, centre);
  const double n = sqrt(1.5 * 1.5 + 0.75 * 0.75 + 35.0 * 35.0);
  EXPECT_NEAR(bent.x, 1.5 / n, 1e-6);
  EXPECT_NEAR(bent.y, -0.75 / n, 1e-6);
}

TEST_F(Exact, WithoutCurvatureOrSqueezeTheModelIsSymmetricInUAndV) {
  // A square film: swapping x and y of the ray swaps them in the bent ray.
  const reference::camera square{20.0f, 24.0f, 1.0f, 0.0f, 0.0f};
  // Distortion and quartic are both non-zero so that both take part; squeeze 1, no curvature, zero
  // offsets and aspect 1 leave nothing that tells the axes apart.
  const reference::lens lens{0.12f, 1.0f, 0.0f, 0.0f, -0.04f};
  const miVector a = bend(square, lens, miVector{4.0f, -7.0f, -20.0f});
  const miVector b = bend(square, lens, miVector{-7.0f, 4.0f, -20.0f});
  EXPECT_TRUE(same_bits(miVector{a.y, a.x, a.z}, b));
}

TEST_F(Exact, IndependentTableOfCases) {
  std::ifstream table(QLB_BEND_CASES);
  ASSERT_TRUE(table) << "cannot read " << QLB_BEND_CASES;
  std::string line;
  int rows = 0, line_number = 0;
  while (std::getline(table, line)) {
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string token;
    // A row holds 13 numbers, five for the camera, five for the lens and three for the
    // camera-space direction, then the expected vector as hexadecimal float bits, which avoids
    // decimal rounding.
    float v[13];
    for (float &value : v) {
      in >> token;
      value = strtof(token.c_str(), nullptr);
    }
    uint32_t expected[3];
    for (uint32_t &bits : expected) {
      in >> token;
      bits = static_cast<uint32_t>(strtoul(token.c_str(), nullptr, 16));
    }
    // Tokens are read first and checked once: a row with fewer than 16 leaves the stream failed
    // here.
    ASSERT_TRUE(in) << "malformed line " << line_number;
    const reference::camera camera{v[0], v[1], v[2], v[3], v[4]};
    const reference::lens lens{v[5], v[6], v[7], v[8], v[9]};
    const miVector bent = bend(camera, lens, miVector{v[10], v[11], v[12]});
    EXPECT_TRUE(
        same_bits(miVector{reference::from_bits(expected[0]), reference::from_bits(expected[1]),
                           reference::from_bits(expected[2])},
                  bent))
        << "table line " << line_number;
    ++rows;
    end_run();
  }
  // An empty table would otherwise pass without a single comparison, and a cut-off one unnoticed.
  EXPECT_GT(rows, 100);
}

TEST_F(Exact, SeededSweepMatchesTheReference) {
  std::mt19937 rng(1234567);
  auto uniform = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
  };
  for (int lens_case = 0; lens_case < 200; ++lens_case) {
    // Braces evaluate their elements left to right, so the draws fall to the fields in a fixed
    // order; constructor parentheses would not promise that.
    const reference::camera camera{uniform(5.0f, 150.0f), uniform(4.0f, 50.0f), uniform(0.5f, 3.0f),
                                   uniform(-3.0f, 3.0f), uniform(-3.0f, 3.0f)};
    // Magnitudes from 0.25 up keep squeeze away from 0. Cases 0, 7, 14 and so on get a negative
    // one.
    const reference::lens lens{uniform(-1.0f, 1.0f),
                               uniform(0.25f, 4.0f) * (lens_case % 7 ? 1 : -1),
                               uniform(-1.0f, 1.0f), uniform(-1.0f, 1.0f), uniform(-1.0f, 1.0f)};
    lens_block block = test_support::make_block(lens);
    init_instance(block, camera);
    const reference::set set = reference::coefficients(camera, lens);
    for (int ray_case = 0; ray_case < 100; ++ray_case) {
      // At a depth of one focal length, x reaches a full aperture either way, twice the film's
      // half-width, so rays beyond the film edge are swept too.
      const miVector d{uniform(-1.0f, 1.0f) * camera.aperture,
                       uniform(-1.0f, 1.0f) * camera.aperture,
                       -camera.focal * uniform(0.1f, 10.0f)};
      const reference::vec3 expected = reference::bend(set, test_support::ref(d));
      const miVector bent = bend_through_module(camera, block, d);
      ASSERT_TRUE(same_bits(test_support::vec(expected), bent))
          << "lens case " << lens_case << " ray " << ray_case;
    }
    end_run();
  }
}
