// Every operation here is one IEEE single-precision operation, in exactly the
// order written; the build forbids contraction and fast-math for this folder,
// because results are compared bit for bit across compilers and platforms.
#include "model/derive_coefficients.h"

#include <math.h>

namespace model {

bend_coefficients derive_coefficients(const camera_values &camera, const lens_values &lens) {
  // The formulas' own short names: F focal, A aperture, R aspect, Ox Oy
  // offsets; k distortion, s squeeze, cx cy curvature, q quartic.
  const float F = camera.focal, A = camera.aperture, R = camera.aspect;
  const float Ox = camera.x_offset, Oy = camera.y_offset;
  const float k = lens.distortion, s = lens.squeeze, cx = lens.curvature_x, cy = lens.curvature_y,
              q = lens.quartic;
  bend_coefficients c;

  // Film height, and half the film diagonal: the unit of film positions.
  const float H = A / R;
  const float D = sqrtf(H * H + A * A) * 0.5f;

  c.norm_offset_x = Ox / D;
  c.norm_film_width = A / D;
  c.norm_film_height = H / D;
  c.norm_offset_y = Oy / D;

  c.tan_half_x = (A * 0.5f) / F;
  c.tan_half_y = (A / (R * 2.0f)) / F;

  // The squeeze divides the five horizontal distortion terms, not the 1 of
  // the polynomial; each numerator is rounded before the division.
  c.cx_xx = k / s;
  c.cx_yy = (cx + k) / s;
  c.cx_xxxx = q / s;
  c.cx_xxyy = (q * 2.0f) / s;
  c.cx_yyyy = q / s;

  c.cy_xx = cy + k;
  c.cy_yy = k;
  c.cy_xxxx = q;
  c.cy_xxyy = q * 2.0f;
  c.cy_yyyy = q;

  return c;
}

}  // namespace model
