// The camera ray, pinned on both sides that use it: the eye direction the
// reference host's render hands the shader for each pixel sample, and the one
// the lens library's maps bend, are each the independent reference's, bit for
// bit. A change to the shared formula (a multiply by the norm's reciprocal in
// place of the division, say) moves a third of a frame's rays and fails both;
// a side that stops using it fails its own test.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "lens/lens_model.h"
#include "refhost/render.h"
#include "tests/refhost/render_fixture.h"
#include "tests/support/reference.h"

namespace refhost_test {
namespace {

struct camera_case {
  const char *name;
  float focal, aperture, aspect;
  int width, height;
};

// A full-aperture 35 mm frame, a scope plate, a square film seen through a
// wide image (film and image aspects differ).
const camera_case cameras[] = {
    {"35mm 16:9", 35, 36, 1920.0f / 1080.0f, 640, 360},
    {"scope", 50, 24.89f, 2.39f, 478, 200},
    {"square film, wide image", 18, 10, 1, 400, 300},
};

reference::camera reference_camera(const camera_case &c) {
  return reference::camera{c.focal, c.aperture, c.aspect, 0, 0};
}

bool same_bits(const reference::vec3 &want, float x, float y, float z) {
  return reference::bits(want.x) == reference::bits(x) &&
         reference::bits(want.y) == reference::bits(y) &&
         reference::bits(want.z) == reference::bits(z);
}

// What the recording host shader checks each eye ray against; it stands where
// the split shader does, so the module calls it with every state it is handed.
struct ray_check {
  reference::camera camera;
  float width, height;
  std::atomic<long> rays{0}, wrong{0};
};
ray_check *current_check = nullptr;

void check_eye_ray(const refhost::host_world &, const miState &state, void *out) {
  ray_check &check = *current_check;
  const reference::vec3 want =
      reference::eye_ray(check.camera, check.width, check.height, state.raster_x, state.raster_y);
  check.rays.fetch_add(1, std::memory_order_relaxed);
  if (!same_bits(want, state.dir.x, state.dir.y, state.dir.z))
    check.wrong.fetch_add(1, std::memory_order_relaxed);
  *static_cast<miBoolean *>(out) = miFALSE;  // the ray passes unbent
}

TEST(CameraRay, TheRenderHandsTheShaderTheReferenceRay) {
  for (const camera_case &c : cameras) {
    SCOPED_TRACE(c.name);
    render_request o = render_options(c.width, c.height);
    o.focal = c.focal;
    o.aperture = c.aperture;
    o.aspect = c.aspect;
    o.split = true;  // enable attached: the host shader below sees every ray
    std::vector<std::string> warnings;
    refhost::lens_setup setup = refhost::prepare(o, &warnings);
    const refhost::chart scene =
        refhost::chart::filling_frame(c.focal, c.aperture, setup.camera.aspect);
    refhost::host_world world = refhost::chart_world(setup.rotation, scene, true, setup.width);
    world.attached[refhost::split_shader_tag - 1] = check_eye_ray;

    ray_check check;
    check.camera = reference_camera(c);
    check.width = static_cast<float>(c.width);
    check.height = static_cast<float>(c.height);
    current_check = &check;
    refhost::host_session session(*setup.module, world, setup.camera, {setup.block.get()});
    refhost::render_settings settings;
    settings.width = c.width;
    settings.height = c.height;
    settings.samples = 2;  // pixel centres are not all: jittered positions too
    settings.threads = 4;
    refhost::render_image(session, setup.camera, settings);
    current_check = nullptr;

    EXPECT_EQ(check.rays.load(), 2L * c.width * c.height);
    EXPECT_EQ(check.wrong.load(), 0) << "of " << check.rays.load() << " rays";
  }
}

TEST(CameraRay, TheLensMapsBendTheReferenceRay) {
  std::mt19937 random(18);
  for (const camera_case &c : cameras) {
    SCOPED_TRACE(c.name);
    lens::description d;
    d.cam.focal = c.focal;
    d.cam.aperture = c.aperture;
    d.cam.aspect = c.aspect;
    d.width = c.width;
    d.height = c.height;
    const lens::lens_model lens(d);
    const reference::camera camera = reference_camera(c);
    const float W = static_cast<float>(c.width), H = static_cast<float>(c.height);
    std::uniform_real_distribution<float> along_x(0, W), along_y(0, H);
    long wrong = 0, rays = 0;
    const auto check = [&](float x, float y) {
      const model::vec3 got = lens.eye_direction(x, y);
      ++rays;
      wrong += !same_bits(reference::eye_ray(camera, W, H, x, y), got.x, got.y, got.z);
    };
    for (int j = 0; j < c.height; ++j)
      for (int i = 0; i < c.width; ++i)
        check(static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f);
    for (int n = 0; n < c.width * c.height; ++n) check(along_x(random), along_y(random));
    EXPECT_EQ(wrong, 0) << "of " << rays << " rays";
  }
}

}  // namespace
}  // namespace refhost_test
