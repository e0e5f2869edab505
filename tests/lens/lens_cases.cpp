/*
 * Builds the lens descriptions that the forward and inverse tests share, and the text form in
 * which they compare numbers. Both tables and the folding lens go through one helper that
 * assembles a description by value. The tables are built on first use and handed out by const
 * reference, so a test copies a description before altering it.
 */
#include "tests/lens/lens_cases.h"

#include <stdio.h>

namespace lens_test {
lens::description make(int W, int H, lens::camera cam, lens::parameters p) {
  lens::description d;
  d.cam = cam;
  d.params = p;
  d.width = W;
  d.height = H;
  return d;
}

// Tests require each case to bend every pixel centre and stay fold-free, with the inverse
// converging up to 10% outside the frame.
const std::vector<named_lens> &mild_lenses() {
  static const std::vector<named_lens> lenses = {
      {"no distortion", make(16, 9, {35, 36, {}, 0, 0}, {0, 1, 0, 0, 0})},
      {"barrel", make(16, 9, {35, 36, {}, 0, 0}, {0.1f, 1, 0, 0, 0})},
      {"pincushion", make(13, 11, {50, 24.89f, {}, 0, 0}, {-0.08f, 1, 0, 0, 0})},
      {"offset centre", make(12, 8, {35, 36, {}, 1.3f, -0.9f}, {0.07f, 1, 0, 0, 0})},
      {"anamorphic squeeze", make(14, 6, {40, 36, 2.39f, 0, 0}, {0.12f, 2, 0, 0, 0})},
      {"curvature", make(10, 10, {30, 36, 1.25f, 0.2f, 0.1f}, {0.05f, 1, 0.08f, -0.06f, 0})},
      {"quartic", make(16, 9, {24, 36, {}, 0, 0}, {-0.05f, 1.1f, 0, 0, 0.03f})},
      {"everything, odd size", make(17, 7, {0x1.8p+4f, 36, 2.0f, -1.1f, 0.7f},
                                    {0x1.99999ap-4f, 1.3f, 0.02f, -0.01f, -0.004f})},
  };
  return lenses;
}

// Order matters: tests take back() as the lens that bends its centre but not its corner, so new
// cases go before it.
const std::vector<named_lens> &degenerate_lenses() {
  static const std::vector<named_lens> lenses = {
      {"squeeze 0", make(8, 6, {35, 36, {}, 0, 0}, {0.1f, 0, 0, 0, 0})},
      {"focal 0", make(8, 6, {0, 36, {}, 0, 0}, {0.1f, 1, 0, 0, 0})},
      {"aperture 0", make(8, 6, {35, 0, {}, 0, 0}, {0.1f, 1, 0, 0, 0})},
      // Values each finite and fine alone, of which the shader bends no ray.
      {"focal 3e38: the eye rays' length overflows",
       make(8, 6, {3e38f, 36, {}, 0, 0}, {0.1f, 1, 0, 0, 0})},
      {"aperture 3e38: the film's diagonal overflows",
       make(8, 6, {35, 3e38f, {}, 0, 0}, {0.1f, 1, 0, 0, 0})},
      {"a centre 1e11 off: every film point's fourth power overflows",
       make(8, 6, {35, 36, {}, 1e11f, 0}, {0.1f, 1, 0, 0, 0})},
      {"overflowing quartic", make(9, 7, {35, 36, {}, 0, 0}, {0, 1, 0, 0, 1e37f})},
  };
  return lenses;
}

// With distortion -0.5 the fold lies at r = sqrt(1/1.5), about 0.816 half diagonals, so the
// frame's corners at r = 1 are beyond it.
lens::description folding_lens(int width, int height) {
  return make(width, height, {35, 36, {}, 0, 0}, {-0.5f, 1, 0, 0, 0});
}

// Hex floats lose no bits, so equal text means equal finite values, and -0 stays distinct from 0.
std::string hex(double value) {
  char text[64];
  snprintf(text, sizeof text, "%a", value);
  return text;
}

}  // namespace lens_test
