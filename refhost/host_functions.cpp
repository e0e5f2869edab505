// The host functions the module looks up by name. Each reaches its world
// through the state's host_data; none allocates or locks. [thread-safe]
#include <math.h>
#include <string.h>

#include "base/error.h"
#include "mi_functions.h"
#include "refhost/host_world.h"
#include "refhost/loader.h"

namespace {

refhost::ray_context &context_of(const miState *state) {
  return *static_cast<refhost::ray_context *>(state->host_data);
}

}  // namespace

extern "C" {

MI_HOST_API void mi_vector_to_camera(miState *state, miVector *out, const miVector *in) {
  *out = context_of(state).world->rotation.camera_from_internal(*in);
}

MI_HOST_API void mi_vector_from_camera(miState *state, miVector *out, const miVector *in) {
  *out = context_of(state).world->rotation.internal_from_camera(*in);
}

MI_HOST_API miBoolean mi_trace_eye(miColor *result, miState *state, const miVector *org,
                                   const miVector *dir) {
  (void)org;  // every eye ray starts at the camera
  refhost::ray_context &context = context_of(state);
  return context.world->trace(context, result, *dir);
}

// The parameter's tag names the attached host shader; its value lands in the
// thread's context and is valid until that thread's next call.
MI_HOST_API void *mi_phen_eval(miState *state, void *param) {
  if (!state->shader) return nullptr;
  int32_t tag;
  memcpy(&tag, static_cast<const char *>(param) + state->shader->tag_offset, sizeof tag);
  refhost::ray_context &context = context_of(state);
  const refhost::host_world &world = *context.world;
  if (tag < 1 || static_cast<size_t>(tag) > world.attached.size()) return nullptr;
  world.attached[tag - 1](world, *state, context.attached_value);
  return context.attached_value;
}

}  // extern "C"

namespace refhost {

using base::error;

camera_rotation camera_rotation::about_y(double degrees) {
  camera_rotation r;
  if (degrees == 0) return r;
  const double radians = degrees * (3.14159265358979323846 / 180.0);
  r.identity = false;
  r.cos_angle = static_cast<float>(cos(radians));
  r.sin_angle = static_cast<float>(sin(radians));
  return r;
}

void require_exported_host_functions() {
  std::string text;
  void *self = open_self_handle(&text);
  if (!self) throw error("cannot open the host executable's own handle: " + text);
  struct {
    const char *name;
    void *address;
  } const expected[] = {{"mi_vector_to_camera", reinterpret_cast<void *>(&mi_vector_to_camera)},
                        {"mi_vector_from_camera", reinterpret_cast<void *>(&mi_vector_from_camera)},
                        {"mi_trace_eye", reinterpret_cast<void *>(&mi_trace_eye)},
                        {"mi_phen_eval", reinterpret_cast<void *>(&mi_phen_eval)}};
  for (const auto &e : expected) {
    if (find_export(self, e.name, &text) != e.address) {
      release_self_handle(self);
      throw error(std::string("the host executable does not export ") + e.name +
                  " (link it with ENABLE_EXPORTS)");
    }
  }
  release_self_handle(self);
}

}  // namespace refhost
