// An independent reference of the module's arithmetic: every single-precision
// operation done in double and rounded to float, which for one +, -, *, / or
// sqrt gives the correctly rounded float result. Compiled with contraction
// and fast-math forbidden.
#pragma once

#include "mi_types.h"

namespace refhost_test {

struct lens_case {
  float F, A, R, Ox, Oy;     // camera: focal, aperture, aspect, offsets
  float k, s, cx, cy, q;     // distortion, squeeze, curvature x/y, quartic
};

// The direction the module should hand to mi_trace_eye for a camera-space
// eye direction d (camera and internal space the same): the bent direction,
// or d itself when the bent one is not finite or is zero.
miVector reference_bend(const lens_case &c, const miVector &d);

}  // namespace refhost_test
