// A picture of a lens that an artist reads at a glance: the undistorted
// frame, where the distorted plate lands in it (coloured by how far each
// point moved), the distorted frame's grid bent over it, the overscan and
// crop rectangles, the region beyond a fold shaded, and a legend with the
// report's figures.
#pragma once

#include <stdint.h>

#include <vector>

#include "lens/lens_model.h"
#include "lens/report.h"

namespace cli {

// 8-bit RGB, rows top to bottom.
struct rgb_plot {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// The picture of `lens`, whose report is `r`, from `threads` threads (0:
// every core). About 1400 x 700 pixels whatever the frame's size.
rgb_plot plot_lens(const lens::lens_model &lens, const lens::lens_report &r, int threads = 0);

}  // namespace cli
