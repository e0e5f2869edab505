// The nearest lens of this model to a set of observations of another: the
// named lens values solved with Ceres (double precision, automatic
// derivatives of the templated lens), the residual of fit/residual.h
// minimised, every other value kept as given.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "fit/residual.h"
#include "lens/description.h"

namespace fit {

struct solve_options {
  bool solved[value_count] = {true, true, false, false, false, false, false};
  // A Cauchy loss of this scale in pixels, for observations that may hold
  // outliers (points measured by hand or by a tracker); 0: least squares.
  double robust_scale_px = 0;
  // Observations the solve uses at most, evenly spread over the given ones:
  // seven smooth values need no more, and the residual is measured over all
  // of them afterwards.
  size_t max_samples = 50000;
  int threads = 0;  // 0: every core
};

struct solve_outcome {
  // The start's description with the solved values rounded to float.
  lens::description lens;
  int iterations = 0;
  std::string report;  // Ceres's one-line summary
};

// The samples inside `inside` (or all) are used. Throws base::error when
// nothing is named, too few samples are left for what is solved, or the
// solve fails or does not converge (said as such, never returned).
solve_outcome solve(const lens::description &start, const std::vector<sample> &samples,
                    const solve_options &o, const region *inside = nullptr);

// "distortion,quartic" to the solved flags; throws base::error naming
// `what`, and an unknown name or one given twice.
void parse_solved(const std::string &names, bool solved[value_count],
                  const std::string &what = "--solve");

// The solved values' names, comma-separated.
std::string solved_names(const bool solved[value_count]);

}  // namespace fit
