// The per-ray half of the model. Every operation in bend_direction is one
// IEEE single-precision operation, in exactly the order written; the build
// forbids contraction and fast-math for this folder, because results are
// compared bit for bit across compilers and platforms.
#include <math.h>

#include "bend_eye_ray.h"

#include "../host/binding.h"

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

miBoolean bend_eye_ray(miColor *result, miState *state, const bend_coefficients &c) {
  // Resolve everything first so that a missing host function means no host
  // call at all.
  mi_vector_to_camera_fn *to_camera = host::vector_to_camera();
  mi_vector_from_camera_fn *from_camera = host::vector_from_camera();
  mi_trace_eye_fn *trace_eye = host::trace_eye();
  if (!to_camera || !from_camera || !trace_eye) return miFALSE;

  miVector dir_camera;
  to_camera(state, &dir_camera, &state->dir);

  miVector bent = bend_direction(c, dir_camera);
  if (!usable_direction(bent)) {
    // No lens can be made of this ray or set: trace it as received rather
    // than hand the renderer a non-finite or zero direction.
    return trace_eye(result, state, &state->org, &state->dir);
  }

  from_camera(state, &bent, &bent);
  return trace_eye(result, state, &state->org, &bent);
}

}  // namespace model
