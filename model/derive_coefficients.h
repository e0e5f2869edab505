// From the camera and the five scalar parameters to the coefficient set.
#pragma once

#include "model/bend_coefficients.h"

namespace model {

// Camera: F focal, A aperture (film width), R aspect, Ox Oy offsets in the
// unit of A. Parameters: k distortion, s squeeze, cx cy curvature, q quartic.
// Nothing is validated: a zero s, F or R gives infinite or undefined members,
// which the ray path detects. [pure]
bend_coefficients derive_coefficients(float F, float A, float R, float Ox, float Oy, float k,
                                      float s, float cx, float cy, float q);

}  // namespace model
