// The picture of a calibration: the frame with every view's corners where
// they were seen, each corner's reprojection error as an arrow magnified by
// a stated factor, the corners' hull, and a legend with the figures.
#pragma once

#include "cli/lens_plot.h"
#include "fit/calibrate.h"

namespace cli {

// About 1400 x 700 pixels whatever the frame's size.
rgb_plot plot_calibration(const fit::calibration &c);

}  // namespace cli
