// The per-ray half of the distortion model, step by step, from the eye ray of
// a distorted image point to the ray of the undistorted point it shows.
//
// Every operation is one IEEE single-precision operation, in exactly the order
// written: results are compared bit for bit across compilers and platforms.
// The functions are inline so that whole-image loops can vectorise them; every
// target that compiles them gets the exact-float options from the model's
// library (no contraction, no fast-math), whatever CMAKE_CXX_FLAGS say.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "model/bend_coefficients.h"
#include "model/vec3.h"

namespace model {

// Where a camera-space eye direction meets the film, relative to the
// distortion centre, in half-diagonals. The quotient d.x / d.z is negated
// before the division by the tangent. [pure]
inline film_point distorted_film_from_camera(const bend_coefficients &c, const vec3 &d) {
  film_point p;
  p.u = ((-(d.x / d.z)) / c.tan_half_x) * c.norm_film_width * 0.5f - c.norm_offset_x;
  p.v = ((-(d.y / d.z)) / c.tan_half_y) * c.norm_film_height * 0.5f - c.norm_offset_y;
  return p;
}

// The two polynomials at a film point, summed term by term in this order
// (no Horner form). [pure]
inline bend_factors bend_factors_at(const bend_coefficients &c, const film_point &p) {
  const float uu = p.u * p.u;
  const float vv = p.v * p.v;
  bend_factors f;
  f.px =
      ((((uu * c.cx_xx + 1.0f) + vv * c.cx_yy) + (uu * uu) * c.cx_xxxx) + (uu * c.cx_xxyy) * vv) +
      (vv * vv) * c.cx_yyyy;
  f.py =
      ((((uu * c.cy_xx + 1.0f) + vv * c.cy_yy) + (uu * uu) * c.cy_xxxx) + (uu * c.cy_xxyy) * vv) +
      (vv * vv) * c.cy_yyyy;
  return f;
}

// The tangents of the bent ray: the film point moved by the polynomials,
// back from half-diagonals to a camera-space direction at unit distance.
// These are the undistorted image point that the distorted point shows. [pure]
inline tangents undistorted_tangents_from_film(const bend_coefficients &c, const film_point &p) {
  const bend_factors f = bend_factors_at(c, p);
  tangents t;
  t.x = (((f.px * p.u) + c.norm_offset_x) * 2.0f / c.norm_film_width) * c.tan_half_x;
  t.y = (((f.py * p.v) + c.norm_offset_y) * 2.0f / c.norm_film_height) * c.tan_half_y;
  return t;
}

// (x, y, -1) normalised. [pure]
inline vec3 direction_from_tangents(const tangents &t) {
  const float n = sqrtf((t.y * t.y + t.x * t.x) + 1.0f);
  const float f = 1.0f / n;
  return vec3{t.x * f, t.y * f, f * -1.0f};
}

// Bends a camera-space eye direction: the unit direction through the moved
// film point, always along negative z. The result may be non-finite or zero
// for degenerate input (d.z = 0, a set with infinite members).
// [pure, thread-safe]
inline vec3 bend_direction(const bend_coefficients &c, const vec3 &dir_camera) {
  return direction_from_tangents(
      undistorted_tangents_from_film(c, distorted_film_from_camera(c, dir_camera)));
}

// True when a direction can be handed to the renderer: finite and not zero.
// Bit tests, so that they hold whatever floating-point flags the caller's
// code was built with. [pure]
inline bool usable_direction(const vec3 &dir) {
  uint32_t x, y, z;
  memcpy(&x, &dir.x, 4);
  memcpy(&y, &dir.y, 4);
  memcpy(&z, &dir.z, 4);
  const uint32_t exponent = 0x7f800000u;
  const bool finite =
      (x & exponent) != exponent && (y & exponent) != exponent && (z & exponent) != exponent;
  return finite && ((x | y | z) & 0x7fffffffu) != 0;
}

}  // namespace model
