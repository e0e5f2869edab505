#include "entry_points/bend_eye_ray.h"

#include "host/binding.h"
#include "model/bend_direction.h"

miBoolean bend_eye_ray(miColor *result, miState *state, const model::bend_coefficients &c) {
  // Resolve everything first so that a missing host function means no host
  // call at all.
  host::vector_to_camera_fn *to_camera = host::vector_to_camera();
  host::vector_from_camera_fn *from_camera = host::vector_from_camera();
  host::trace_eye_fn *trace_eye = host::trace_eye();
  if (!to_camera || !from_camera || !trace_eye) return host::boolean_false;

  miVector dir_camera;
  to_camera(state, &dir_camera, &state->dir);

  const model::vec3 bent =
      model::bend_direction(c, model::vec3{dir_camera.x, dir_camera.y, dir_camera.z});
  if (!model::usable_direction(bent)) {
    // No lens can be made of this ray or set: trace it as received rather
    // than hand the renderer a non-finite or zero direction.
    return trace_eye(result, state, &state->org, &state->dir);
  }

  // By member name, as everything of the renderer's records.
  miVector dir{};
  dir.x = bent.x;
  dir.y = bent.y;
  dir.z = bent.z;
  from_camera(state, &dir, &dir);
  return trace_eye(result, state, &state->org, &dir);
}
