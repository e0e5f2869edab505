// A fit from start to report: the solve over the observations of the other
// lens, the solved values rounded to float, and the residual measured with
// the exact single-precision lens over the region and over the whole frame.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "fit/residual.h"
#include "fit/solve.h"
#include "fit/st_map_file.h"
#include "lens/description.h"

namespace fit {

struct fit_request {
  // The frame, the camera, the values held and the start of the solved ones.
  lens::description start;
  solve_options solve;
  bool has_region = false;
  region area;  // with has_region: where the solve and the first figures look
  int threads = 0;
};

struct fit_result {
  lens::description lens;  // rounded to float, as the shader reads it
  std::vector<sample> samples;
  residual_figures region_figures;  // over the region (the frame without one)
  residual_figures frame_figures;   // over the whole frame
  solve_outcome outcome;
};

// Observations already at hand (points, an OpenCV lens, a redistort map).
// Throws base::error as solve() does.
fit_result fit_samples(const fit_request &q, std::vector<sample> samples);

// An undistort map: solved over the map's own pairs (a distorted point, the
// map's value, and the undistorted pixel centre it belongs to), then turned
// round to samples at the distorted pixel centres for the residual.
fit_result fit_undistort_map(const fit_request &q, const st_map_image &map);

// The report as a lens file with the figures beside it: camera, lens, width,
// height, solved, samples, rms_px, max_px, max_at {x, y}, p95_px, region,
// and, with a region, frame {samples, rms_px, max_px, max_at, p95_px}.
// max_at in the maps' convention (origin bottom-left). `source` names the
// input ("map", "opencv", "points").
std::string fit_json(const fit_result &r, const fit_request &q, const std::string &source);

// The summary line's figures: "rms 0.012 px, max 0.031 px at (x, y), p95 ...".
std::string figures_text(const residual_figures &f, int height);

}  // namespace fit
