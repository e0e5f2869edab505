// The residual of a fit as a picture: over the distorted frame, each place
// coloured by the size of the residual there (the largest of the samples it
// holds), arrows of the mean residual on a grid magnified by a factor that
// the legend says, the region drawn, and the figures.
#pragma once

#include "cli/lens_plot.h"
#include "fit/fit_lens.h"

namespace cli {

// About 1100 x 700 pixels whatever the frame's size.
rgb_plot plot_fit(const fit::fit_result &r, const fit::fit_request &q);

}  // namespace cli
