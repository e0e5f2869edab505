/*
 * Renders the chart by sending eye rays through the shader and averaging their colours into bytes.
 * A host world supplies the callback that shades traced rays and, for a split, the shader that
 * switches by raster position. Rows are shared out among threads; each thread has its own ray
 * context, and each row writes only its own bytes. Jitter depends on pixel and sample alone, which
 * keeps the image independent of the thread count.
 */
#include "refhost/render.h"

#include <chrono>

#include "base/camera_ray.h"
#include "base/parallel.h"

namespace refhost {
namespace {

// The direction arrives in internal space and is turned back to camera space, where the chart is
// defined.
miBoolean shade_chart(ray_context &context, miColor *result, const miVector &dir) {
  const host_world &world = *context.world;
  *result =
      static_cast<const chart *>(world.scene)->shade(world.rotation.camera_from_internal(dir));
  return miTRUE;
}

// The middle itself counts as right: with width 5 it lies at 2.5, so the centre of column 2 is
// off. With several samples, each one is decided by its own jittered position.
void split_shader(const host_world &world, const miState &state, void *out) {
  const miBoolean on = state.raster_x < world.split_raster_x ? miTRUE : miFALSE;
  *static_cast<miBoolean *>(out) = on;
}

// A fixed function of pixel and sample: the jitter does not depend on which
// thread renders the pixel.
uint64_t mix(uint64_t x) {
  // Unsigned arithmetic wraps, so the result is the same on every platform. Nearby inputs give
  // widely different bits, which keeps neighbouring pixels from sharing a pattern.
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// In [-0.5, 0.5).
float jitter(uint64_t bits) { return static_cast<float>(bits >> 40) * 0x1p-24f - 0.5f; }

uint8_t to_byte(float value) {
  // Written as a negated test so that NaN also becomes 0; converting NaN to an integer would be
  // undefined. Further down, 0.5 gives 127.5 + 0.5 = 128.
  if (!(value > 0)) return 0;
  if (value >= 1) return 255;
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// A shader that answers false without tracing leaves this colour.
constexpr miColor untraced{1, 0, 1, 1};

}  // namespace

// Only the chart's address is stored, so the chart must outlive the world.
host_world chart_world(const camera_rotation &rotation, const chart &scene, bool split, int width) {
  host_world world;
  world.rotation = rotation;
  world.trace = shade_chart;
  world.scene = &scene;
  if (split) {
    world.attached.push_back(split_shader);  // tag split_shader_tag
    world.split_raster_x = 0.5f * static_cast<float>(width);
  }
  return world;
}

rgb_image render_image(const host_session &session, const miCamera &camera,
                       const render_settings &settings) {
  rgb_image image;
  image.width = settings.width;
  image.height = settings.height;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);

  const base::film_window window{static_cast<float>(settings.width),
                                 static_cast<float>(settings.height), camera.aperture,
                                 base::film_height_of(camera.aperture, camera.aspect)};
  const camera_rotation &rotation = session.world().rotation;
  // Indexed by the thread number passed to the row function, so no two threads write to the same
  // context.
  std::vector<ray_context> contexts(static_cast<size_t>(base::thread_count(settings.threads)));
  for (ray_context &c : contexts) c.world = &session.world();

  const int used =
      base::parallel_bands(settings.threads, settings.height, 1, [&](int thread, int row, int) {
        miState state = session.make_state(contexts[thread], 0, thread);
        uint8_t *out = &image.pixels[static_cast<size_t>(row) * image.width * 3];
        for (int column = 0; column < settings.width; ++column) {
          float r = 0, g = 0, b = 0;
          for (int s = 0; s < settings.samples; ++s) {
            float jx = 0, jy = 0;
            if (settings.samples > 1) {
              // Numbers every sample of the image once: at width 1920 with 4 samples, row 1,
              // column 2, sample 3 gives (1920 + 2) * 4 + 3 = 7691. The cast comes first so that
              // large images do not overflow int. Doubling leaves two separate inputs, 15382 and
              // 15383, for x and y.
              const uint64_t seed =
                  (static_cast<uint64_t>(row) * settings.width + column) * settings.samples + s;
              jx = jitter(mix(2 * seed));
              jy = jitter(mix(2 * seed + 1));
            }
            const float raster_x = static_cast<float>(column) + 0.5f + jx;
            const float raster_y = static_cast<float>(row) + 0.5f + jy;
            const base::eye_direction eye = base::eye_direction_through(
                base::film_x(window, raster_x), base::film_y(window, raster_y), camera.focal);
            // The shader receives the state by non-const pointer, so the ray is set afresh for
            // every sample.
            state.org = miVector{0, 0, 0};
            state.dir = rotation.internal_from_camera(miVector{eye.x, eye.y, eye.z});
            state.raster_x = raster_x;
            state.raster_y = raster_y;
            miColor colour = untraced;
            session.shade_eye_ray(state, 0, &colour);
            r += colour.r;
            g += colour.g;
            b += colour.b;
          }
          // The average is taken before clamping: samples of 2 and 0 give 1, byte 255, where
          // clamping each first would give 128.
          const float weight = 1.0f / static_cast<float>(settings.samples);
          out[3 * column + 0] = to_byte(r * weight);
          out[3 * column + 1] = to_byte(g * weight);
          out[3 * column + 2] = to_byte(b * weight);
        }
        if (settings.rows_done) settings.rows_done->fetch_add(1, std::memory_order_relaxed);
      });
  if (settings.threads_used) *settings.threads_used = used;
  return image;
}

rgb_image render_chart(const lens_setup &setup, const chart &scene, int samples, double *seconds,
                       std::atomic<int> *rows_done, int *threads_used) {
  const host_world world = chart_world(setup.rotation, scene, setup.split, setup.width);
  render_settings settings;
  settings.width = setup.width;
  settings.height = setup.height;
  settings.samples = samples;
  settings.threads = setup.threads;
  settings.rows_done = rows_done;
  settings.threads_used = threads_used;
  // The session refers to the world, so it is declared after it and destroyed before it. Its
  // constructor runs the shader's init calls, which is why the clock starts below.
  host_session session(*setup.module, world, setup.camera, {setup.block.get()});
  const auto start = std::chrono::steady_clock::now();
  rgb_image image = render_image(session, setup.camera, settings);
  if (seconds)
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return image;
}

}  // namespace refhost
