// The per-ray half of the distortion model.
#pragma once

#include <string.h>

#include "../host/mi_types.h"
#include "bend_coefficients.h"

namespace model {

// Bends a camera-space eye direction: finds where it meets the film, moves that
// point by the two polynomials and returns the unit direction through the moved
// point, always along negative z. The result may be non-finite or zero for
// degenerate input (d.z = 0, a set with infinite members). [pure, thread-safe]
miVector bend_direction(const bend_coefficients &c, const miVector &dir_camera);

// True when a direction can be handed to the renderer: finite and not zero.
// Bit tests, so that they hold whatever floating-point flags the caller's
// code was built with. [pure]
inline bool usable_direction(const miVector &dir) {
  uint32_t x, y, z;
  memcpy(&x, &dir.x, 4);
  memcpy(&y, &dir.y, 4);
  memcpy(&z, &dir.z, 4);
  const uint32_t exponent = 0x7f800000u;
  const bool finite = (x & exponent) != exponent && (y & exponent) != exponent &&
                      (z & exponent) != exponent;
  return finite && ((x | y | z) & 0x7fffffffu) != 0;
}

// Bends the state's eye ray with the set and has the renderer trace it from
// the state's own origin; returns the trace's boolean. A direction that
// cannot be bent is traced as received. Returns false, leaving result
// untouched, when the host lacks a function it needs. [thread-safe]
miBoolean bend_eye_ray(miColor *result, miState *state, const bend_coefficients &c);

}  // namespace model
