/*
 * Stands in for the renderer and records what a module asks of it. A ray ties camera, shader
 * record and context to one state; the exported functions find the context again through host_data
 * and append a record for each call. The conversions and the trace also answer without a context,
 * while mi_phen_eval needs one whose block is set.
 */
#include "test_host.h"

namespace test_host {

// (1, 2, 3) becomes (2, -1, 3), which from_camera turns back into (1, 2, 3).
miVector to_camera(const miVector &v) { return miVector{v.y, -v.x, v.z}; }
miVector from_camera(const miVector &v) { return miVector{-v.y, v.x, v.z}; }

ray::ray(const reference::camera &cam, const lens_block *block) {
  camera.focal = cam.focal;
  camera.aperture = cam.aperture;
  camera.aspect = cam.aspect;
  camera.x_offset = cam.x_offset;
  camera.y_offset = cam.y_offset;
  shader.has_tags = 1;
  shader.tag_offset = tag_offset;
  // The state points at members of this same object, so the ray must outlive every use of its
  // state.
  state.camera = &camera;
  state.shader = &shader;
  state.host_data = &ctx;
  ctx.block = block;
}

lens_block make_block(const reference::lens &lens, int32_t enable) {
  lens_block b{};
  b.distortion = lens.distortion;
  b.squeeze = lens.squeeze;
  b.curvature_x = lens.curvature_x;
  b.curvature_y = lens.curvature_y;
  b.quartic = lens.quartic;
  b.enable = enable;
  return b;
}

namespace {
context *context_of(miState *state) {
  return state ? static_cast<context *>(state->host_data) : nullptr;
}
}  // namespace

}  // namespace test_host

using namespace test_host;

extern "C" MI_HOST_API void mi_vector_to_camera(miState *state, miVector *out, const miVector *in) {
  const miVector v = *in;
  *out = to_camera(v);
  if (context *ctx = context_of(state))
    ctx->calls.push_back({call::to_camera, state, v, *out, nullptr, nullptr, nullptr});
}

extern "C" MI_HOST_API void mi_vector_from_camera(miState *state, miVector *out,
                                                  const miVector *in) {
  const miVector v = *in;  // out may be in
  *out = from_camera(v);
  if (context *ctx = context_of(state))
    ctx->calls.push_back({call::from_camera, state, v, *out, nullptr, nullptr, nullptr});
}

extern "C" MI_HOST_API miBoolean mi_trace_eye(miColor *result, miState *state, const miVector *org,
                                              const miVector *dir) {
  *result = miColor{dir->x, dir->y, dir->z, 1.0f};
  context *ctx = context_of(state);
  if (!ctx) return miTRUE;
  ctx->calls.push_back({call::trace_eye, state, *org, *dir, org, dir, nullptr});
  return ctx->trace_result;
}

extern "C" MI_HOST_API void *mi_phen_eval(miState *state, void *param) {
  context *ctx = context_of(state);
  ctx->calls.push_back({call::phen_eval, state, {}, {}, nullptr, nullptr, param});
  // Byte distance from the block over four bytes a field: enable lies at offset 20, which gives
  // slot 5.
  const size_t slot = static_cast<size_t>(static_cast<const char *>(param) -
                                          reinterpret_cast<const char *>(ctx->block)) / 4;
  // With the sequence {1, 0} the first two evaluations give 1 and 0; later ones find it used up
  // and get the 0 still in the slot.
  if (slot == 5 && ctx->enable_next < ctx->enable_sequence.size())
    ctx->attached[5] = static_cast<uint32_t>(ctx->enable_sequence[ctx->enable_next++]);
  return &ctx->attached[slot];
}
