// Every operation here is one IEEE single-precision operation, in exactly the
// order written; the build forbids contraction and fast-math for this folder,
// because results are compared bit for bit across compilers and platforms.
#include <math.h>
#include <string.h>

#include "bend_eye_ray.h"

namespace model {

miVector bend_direction(const bend_coefficients &c, const miVector &d) {
  // Film position relative to the distortion centre, in half-diagonals. The
  // quotient d.x / d.z is negated before the division by the tangent.
  const float u = ((-(d.x / d.z)) / c.tan_half_x) * c.norm_film_width * 0.5f - c.norm_offset_x;
  const float v = ((-(d.y / d.z)) / c.tan_half_y) * c.norm_film_height * 0.5f - c.norm_offset_y;

  const float uu = u * u;
  const float vv = v * v;

  // The two polynomials, summed term by term in this order (no Horner form).
  const float px = ((((uu * c.cx_xx + 1.0f) + vv * c.cx_yy) + (uu * uu) * c.cx_xxxx) +
                    (uu * c.cx_xxyy) * vv) +
                   (vv * vv) * c.cx_yyyy;
  const float py = ((((uu * c.cy_xx + 1.0f) + vv * c.cy_yy) + (uu * uu) * c.cy_xxxx) +
                    (uu * c.cy_xxyy) * vv) +
                   (vv * vv) * c.cy_yyyy;

  // Back from the moved film point to the tangents of the bent ray.
  const float x = (((px * u) + c.norm_offset_x) * 2.0f / c.norm_film_width) * c.tan_half_x;
  const float y = (((py * v) + c.norm_offset_y) * 2.0f / c.norm_film_height) * c.tan_half_y;

  // (x, y, -1) normalised.
  const float n = sqrtf((y * y + x * x) + 1.0f);
  const float f = 1.0f / n;
  return miVector{x * f, y * f, f * -1.0f};
}

bool usable_direction(const miVector &dir) {
  // Bit tests: they hold whatever floating-point flags the caller's code had.
  const float components[3] = {dir.x, dir.y, dir.z};
  bool any_nonzero = false;
  for (float value : components) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    if ((bits & 0x7f800000u) == 0x7f800000u) return false;
    if ((bits & 0x7fffffffu) != 0) any_nonzero = true;
  }
  return any_nonzero;
}

}  // namespace model
