#include "bend_eye_ray.h"

#include "../host/binding.h"

namespace model {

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
