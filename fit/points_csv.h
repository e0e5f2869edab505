// Pairs of points measured elsewhere (a tracker, another tool's solve), as a
// CSV table: the header distorted_x,distorted_y,undistorted_x,undistorted_y
// (in any order), then one pair a line; blank lines and lines starting with
// '#' are skipped.
#pragma once

#include <string>
#include <vector>

#include "fit/residual.h"

namespace fit {

enum class points_origin {
  // The maps' convention: origin bottom-left, pixel centres at i + 0.5.
  bottom_left,
  // OpenCV's pixel coordinates: origin top-left, pixel centres at integers.
  top_left,
};

// The pairs as samples in the lens library's convention, for a frame
// `height` pixels high. `file` names the table in messages. Throws
// base::error naming the line and what was wrong.
std::vector<sample> read_points_csv(const std::string &text, const std::string &file, int height,
                                    points_origin origin);

}  // namespace fit
