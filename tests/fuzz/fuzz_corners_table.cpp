// calibrate's reader of a corners table under arbitrary text, and the solve
// on whatever it accepts. A malformed table must come back as base::error
// with a one-line message that starts with the file name; what it accepts
// must be corners of the grid inside the frame, each once per view. The
// solve may refuse the corners (too few, in a line, degenerate, not
// converging) with a one-line message, but must never crash, hang or report
// a figure that is not finite.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <tuple>

#include "base/error.h"
#include "fit/calibrate.h"
#include "fit/corners.h"

namespace {
void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_corners_table: %s: %s\n", what, detail.c_str());
  abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const fit::grid_size grid{4, 3};
  const int width = 64, height = 36;
  std::vector<fit::grid_view> views;
  try {
    views = fit::parse_corners_table(text, "fuzz.csv", grid, width, height);
  } catch (const base::error &e) {
    const std::string message = e.what();
    if (message.compare(0, 8, "fuzz.csv") != 0 || message.find('\n') != std::string::npos)
      fail("not a one-line placed message", message);
    return 0;
  }
  if (views.empty()) fail("accepted a table without corners", "");
  std::set<std::tuple<size_t, int, int>> seen;
  size_t corners = 0;
  for (size_t v = 0; v < views.size(); ++v)
    for (const fit::board_corner &c : views[v].corners) {
      ++corners;
      if (c.i < 0 || c.i >= grid.cols || c.j < 0 || c.j >= grid.rows)
        fail("accepted a corner outside the grid", views[v].name);
      if (!(c.x >= 0 && c.x <= width && c.y >= 0 && c.y <= height))
        fail("accepted a corner outside the frame", views[v].name);
      if (!seen.insert({v, c.i, c.j}).second) fail("accepted a corner twice", views[v].name);
    }
  // The solve on small tables only: a few milliseconds each.
  if (corners > 48) return 0;
  fit::calibration_problem p;
  p.start.width = width;
  p.start.height = height;
  p.grid = grid;
  p.views = views;
  p.solve = fit::parse_calibration_unknowns(views.size() >= 3 ? "distortion,quartic,focal"
                                                              : "distortion,quartic");
  try {
    const fit::calibration c = fit::calibrate(p);
    if (!isfinite(c.rms_px) || !isfinite(c.max_px) || c.rms_px > c.max_px + 1e-9)
      fail("figures", std::to_string(c.rms_px) + " " + std::to_string(c.max_px));
  } catch (const base::error &e) {
    if (std::string(e.what()).find('\n') != std::string::npos) fail("not one line", e.what());
  }
  return 0;
}
