// The built-in scene: a lens-grid chart on a plane facing the camera, exactly
// filling the undistorted frame: bold grid lines over a fine checker, the
// two centre lines red. Straight lines that come out curved show the lens.
#pragma once

#include "mi_types.h"

namespace refhost {

struct chart {
  // Half the frame, in tangents (film length over focal length).
  double half_width = 0, half_height = 0;
  double cell = 0;  // side of a bold-grid cell, in tangents

  // Eight bold cells over the frame height, centred on the optical axis.
  static chart filling_frame(float focal, float aperture, float aspect);

  // The colour seen along a camera-space direction; the background for rays
  // that miss the chart (off its edge, not forward, not finite).
  miColor shade(const miVector &dir_camera) const;
};

extern const miColor chart_background;

}  // namespace refhost
