// The residual of a fit, defined once: for a distorted point, the distance in
// pixels between where the two lenses put it in the undistorted image. The
// solve minimises it (in double, through the templated lens), the report and
// the plot measure it (with the exact single-precision lens), the tests check
// it; nothing else defines it.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "fit/lens_form.h"
#include "lens/lens_model.h"

namespace fit {

// One observation of the other lens: distorted point (x, y), where it shows
// undistorted point (ux, uy). Lens-library convention (origin top-left, pixel
// centres at i + 0.5). x and y are single precision because the exact lens
// takes them so: the shader's eye ray for a point starts from float raster
// coordinates (pixel centres are exact).
struct sample {
  float x, y;
  double ux, uy;
};

// The residual as a vector: where the solved lens puts the point, less where
// the other lens does, in pixels (x right, y down).
struct residual_vector {
  double x, y;
};

// In double, through the templated lens with lens values v (for the solve).
template <typename T>
void residual_of(const frame &f, const T *v, const sample &s, T *r) {
  T ux, uy;
  undistort_point(f, v, T(static_cast<double>(s.x)), T(static_cast<double>(s.y)), &ux, &uy);
  r[0] = ux - s.ux;
  r[1] = uy - s.uy;
}

// With the exact single-precision lens: the figure that is reported. [pure]
inline residual_vector residual_of(const lens::lens_model &lens, const sample &s) {
  const lens::forward_result r = lens.undistort_point(s.x, s.y);
  return residual_vector{r.undistorted.x - s.ux, r.undistorted.y - s.uy};
}

// A rectangle of the frame in pixels, origin top-left (oiiotool's geometry
// WxH+X+Y); a sample belongs to it when its distorted point does.
struct region {
  int width = 0, height = 0, x = 0, y = 0;
  bool contains(const sample &s) const {
    return s.x >= x && s.x < x + width && s.y >= y && s.y < y + height;
  }
};

// "WxH+X+Y", inside a frame_width x frame_height frame. Throws base::error
// naming `what`.
region parse_region(const std::string &text, int frame_width, int frame_height,
                    const std::string &what);

// The residual over a set of samples (those inside `inside`, or all).
struct residual_figures {
  size_t samples = 0;
  double rms_px = 0, max_px = 0, p95_px = 0;
  double max_at_x = 0, max_at_y = 0;  // the distorted point, origin top-left
};
residual_figures measure(const lens::lens_model &lens, const std::vector<sample> &samples,
                         const region *inside = nullptr, int threads = 0);

}  // namespace fit
