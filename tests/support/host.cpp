/*
 * Builds the blocks, cameras and eye rays that tests hand to the module, and searches the log of
 * host calls afterwards. An eye_ray points its state at its own camera, shader record and host
 * context, so the host functions reach the log through host_data.
 */
#include "tests/support/host.h"

namespace test_support {

lens_block make_block(const reference::lens &lens, int32_t enable) {
  lens_block b;
  b.distortion = lens.distortion;
  b.squeeze = lens.squeeze;
  b.curvature_x = lens.curvature_x;
  b.curvature_y = lens.curvature_y;
  b.quartic = lens.quartic;
  b.enable = enable;
  return b;
}

int host_context::traces() const {
  int n = 0;
  for (const record &r : calls) n += r.what == call::trace_eye;
  return n;
}

miVector host_context::traced_dir() const {
  // The index is tested before it is decremented, so the unsigned counter stops cleanly at 0 and
  // the newest trace is found first.
  for (size_t i = calls.size(); i-- > 0;)
    if (calls[i].what == call::trace_eye) return calls[i].out;
  return miVector{0, 0, 0};
}

int host_context::traced_by() const {
  for (size_t i = calls.size(); i-- > 0;)
    if (calls[i].what == call::trace_eye) return calls[i].host;
  return 0;
}

eye_ray::eye_ray(const miCamera &cam, const lens_block *block) : camera(cam) {
  shader.has_tags = 1;
  // Added to a parameter's address, this reaches its tag: distortion at byte 0 pairs with byte 24,
  // enable at 20 with 44.
  shader.tag_offset = tag_offset;
  state.camera = &camera;
  state.shader = &shader;
  state.host_data = &host;
  host.block = block;
}

eye_ray::eye_ray(const reference::camera &cam, const lens_block *block)
    : eye_ray(make_camera(cam), block) {}

miCamera make_camera(float focal, float aperture, float aspect, float x_offset, float y_offset) {
  miCamera c{};
  c.focal = focal;
  c.aperture = aperture;
  c.aspect = aspect;
  c.x_offset = x_offset;
  c.y_offset = y_offset;
  c.x_resolution = 640;
  c.y_resolution = 480;
  return c;
}

miCamera make_camera(const reference::camera &c) {
  return make_camera(c.focal, c.aperture, c.aspect, c.x_offset, c.y_offset);
}

std::string show(const miVector &v) {
  char text[160];
  snprintf(text, sizeof text, "(%a, %a, %a) [%08x %08x %08x]", double(v.x), double(v.y),
           double(v.z), bits(v.x), bits(v.y), bits(v.z));
  return text;
}

}  // namespace test_support
