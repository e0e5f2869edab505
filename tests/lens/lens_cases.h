// Lenses the lens tests share, named for their failure messages.
#pragma once

#include <string>
#include <vector>

#include "lens/description.h"

namespace lens_test {

struct named_lens {
  const char *name;
  lens::description d;
};

// Lenses that never fold inside the frame, from none to strong.
const std::vector<named_lens> &mild_lenses();
// Lenses whose bending the shader cannot make (squeeze, focal or aperture 0,
// values that overflow single precision on every ray), or makes only in part
// (tangents that overflow in the corners; always the last).
const std::vector<named_lens> &degenerate_lenses();
// A barrel of the forward mapping strong enough to fold inside the frame:
// pure second order, k = -0.5, so it folds at u² + v² = 1 / (3 * 0.5).
lens::description folding_lens(int width, int height);

// A description of a W x H image seen through this camera and lens.
lens::description make(int W, int H, lens::camera cam, lens::parameters p);

std::string hex(double value);

}  // namespace lens_test
