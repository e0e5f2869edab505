// What the host functions work with, reached from each state's host_data:
// the conversion between camera and internal space, the scene that eye rays
// are traced into, and the host shaders parameters can be attached to.
#pragma once

#include <stdint.h>

#include <vector>

#include "mi_types.h"

namespace refhost {

// Internal space is camera space turned about the y axis; the identity is
// kept exact (no multiply by cos 0) so that directions pass bit for bit.
struct camera_rotation {
  bool identity = true;
  float cos_angle = 1, sin_angle = 0;

  static camera_rotation about_y(double degrees);

  miVector internal_from_camera(const miVector &v) const {
    if (identity) return v;
    return {cos_angle * v.x + sin_angle * v.z, v.y, cos_angle * v.z - sin_angle * v.x};
  }
  miVector camera_from_internal(const miVector &v) const {
    if (identity) return v;
    return {cos_angle * v.x - sin_angle * v.z, v.y, sin_angle * v.x + cos_angle * v.z};
  }
};

struct ray_context;
struct host_world;

// Traces an eye ray from the camera along dir (internal space).
using trace_fn = miBoolean (*)(ray_context &context, miColor *result, const miVector &dir);

// A host shader that a parameter is attached to: writes the value for this
// state into out (16 bytes, 4-byte aligned).
using attached_fn = void (*)(const host_world &world, const miState &state, void *out);

struct host_world {
  camera_rotation rotation;
  trace_fn trace = nullptr;
  const void *scene = nullptr;        // what trace reads, e.g. a chart
  std::vector<attached_fn> attached;  // the shader of tag t is attached[t - 1]
  float split_raster_x = 0;           // left of it the split shader says on
};

// One per render thread: host_data of every state that thread makes. Written
// per ray, so each has a cache line of its own.
struct alignas(64) ray_context {
  const host_world *world = nullptr;
  miVector traced_dir{0, 0, 0};  // the last direction mi_trace_eye received
  int traces = 0;
  alignas(16) uint32_t attached_value[4] = {0, 0, 0, 0};  // mi_phen_eval's answer
};

// Throws error unless this executable exports the host functions where the
// module looks for them (an executable built without ENABLE_EXPORTS).
void require_exported_host_functions();

}  // namespace refhost
