// From the camera and the five scalar parameters to the coefficient set.
#pragma once

#include "model/bend_coefficients.h"

namespace model {

// The camera as the shader reads it: lengths in one unit (the aperture is the
// film width), the offsets move the distortion centre, in the unit of the
// aperture; aspect is film width over height.
struct camera_values {
  float focal, aperture, aspect, x_offset, y_offset;
};

// The shader's five scalar parameters.
struct lens_values {
  float distortion, squeeze, curvature_x, curvature_y, quartic;
};

// Nothing is validated: a zero squeeze, focal or aspect gives infinite or
// undefined members, which the ray path detects. [pure]
bend_coefficients derive_coefficients(const camera_values &camera, const lens_values &lens);

}  // namespace model
