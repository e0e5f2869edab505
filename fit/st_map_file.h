// An ST-map from any package, read as observations of its lens: OpenEXR in
// the STMap convention that `lensbend map` writes (R = s, G = t from the
// bottom-left corner, an optional A where 0 marks samples to leave out). The
// map's size is the frame's.
#pragma once

#include <string>
#include <vector>

#include "fit/residual.h"
#include "lens/lens_model.h"

namespace fit {

struct st_map_image {
  int width = 0, height = 0;
  // x and y of each pixel's source point, origin top-left, row 0 the top
  // row; NaN where the map leaves the pixel out (A = 0, or not finite).
  std::vector<float> x, y;
  std::string direction;  // lensbend.direction where the file says it
};

// Throws base::error naming the file and what was wrong (not OpenEXR, no R
// or G channel, a data window other than the display window, too large). A
// map that `lensbend map --overscan` normalised to a grown source
// (lensbend.overscan) is read back in the frame's pixels.
st_map_image read_st_map(const std::string &path);

// The same from planes of W x H floats in memory, row 0 the top row (a null
// `a`: none), s and t normalised to a source grown by (over_x, over_y)
// pixels on each side.
st_map_image st_map_from_planes(int width, int height, const float *s, const float *t,
                                const float *a, int over_x = 0, int over_y = 0);

// A redistort map (for each distorted pixel, where it samples the
// undistorted image): its pixels are the samples, as they stand.
std::vector<sample> redistort_samples(const st_map_image &map);

// An undistort map (for each undistorted pixel, where it samples the
// distorted plate) turned round: for each distorted pixel centre, the
// undistorted point whose bilinearly interpolated map value is that centre,
// by Newton's method from where `guess` puts it. Centres the map does not
// reach (or reaches only through left-out pixels) are left out.
// [thread-safe]
std::vector<sample> undistort_samples(const st_map_image &map, const lens::lens_model &guess,
                                      int threads = 0);

// The map's own pairs (distorted point = the map's value at an undistorted
// pixel centre), for a first solve that gives undistort_samples its guess.
std::vector<sample> undistort_pairs(const st_map_image &map);

}  // namespace fit
