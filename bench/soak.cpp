// lensbend_soak: a long render through the reference host, as a farm node
// runs one: frame after frame, each a whole session (handle handed over,
// two instances initialised, rays from every core, instances and module
// exited), for a given time. Every ray is checked against the direction the
// same instance gave for it when traced alone, and the resident memory is
// sampled once a second; the figures are printed at the end.
//
//   lensbend_soak [--seconds N] [--threads N] [--module PATH] [--declaration PATH]
//
// Exit status 1 when any ray was wrong or not finite, or memory grew.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "refhost/declaration.h"
#include "refhost/host_world.h"
#include "refhost/param_block.h"
#include "refhost/session.h"
#include "refhost/shader_module.h"
#include "refhost/trace.h"

using namespace refhost;
using base::error;

namespace {

constexpr int grid_w = 384, grid_h = 216;
constexpr int rays_per_frame_per_thread = 200000;

uint32_t bits(float f) {
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}
bool same(const miVector &a, const miVector &b) {
  return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
}
bool finite_nonzero(const miVector &v) {
  return isfinite(v.x) && isfinite(v.y) && isfinite(v.z) && (v.x != 0 || v.y != 0 || v.z != 0);
}

long resident_kib() {
  long pages_total = 0, pages_resident = 0;
  if (FILE *f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    fclose(f);
  }
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Eye direction of grid cell i, internal space, slightly beyond the frame at
// the edges; every 997th a degenerate one the module must pass on unchanged.
miVector grid_dir(const miCamera &camera, int i) {
  const int cell = i % (grid_w * grid_h);
  if (cell % 997 == 0) return cell % 2 ? miVector{0, 0, 0} : miVector{NAN, 0.0f, -1.0f};
  const float half_w = camera.aperture * 0.5f / camera.focal * 1.05f;
  const float half_h = half_w / camera.aspect;
  const float px = (float(cell % grid_w) + 0.5f) / grid_w * 2 - 1;
  const float py = (float(cell / grid_w) + 0.5f) / grid_h * 2 - 1;
  return miVector{px * half_w, py * half_h, -1.0f};
}

struct totals {
  std::atomic<long long> rays{0}, non_finite{0}, wrong{0}, untraced{0}, passed_through{0};
};

}  // namespace

int main(int argc, char **argv) {
  double seconds = 180;
  int threads = int(std::thread::hardware_concurrency());
  std::string module_path = QLB_MODULE_PATH, declaration_path = QLB_DECLARATION;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--seconds" && value)
      seconds = atof(argv[++i]);
    else if (a == "--threads" && value)
      threads = atoi(argv[++i]);
    else if (a == "--module" && value)
      module_path = argv[++i];
    else if (a == "--declaration" && value)
      declaration_path = argv[++i];
    else {
      fprintf(stderr,
              "usage: lensbend_soak [--seconds N] [--threads N] [--module PATH] [--declaration "
              "PATH]\n");
      return 2;
    }
  }
  if (threads < 1 || !(seconds > 0)) {
    fprintf(stderr, "lensbend_soak: --threads and --seconds must be positive\n");
    return 2;
  }

  try {
    const declaration decl = read_declaration(declaration_path);
    shader_module module(module_path, decl);
    // Two instances, as a stereo rig's two cameras would be, with different
    // lenses; the camera space turned a little so both conversions work.
    param_block left(decl), right(decl);
    left.set("distortion", "-0.12");
    left.set("squeeze", "1.33");
    left.set("curvature_x", "0.02");
    left.set("quartic", "0.015");
    right.set("distortion", "0.08");
    right.set("squeeze", "0.9");
    right.set("curvature_y", "-0.03");
    right.set("quartic", "-0.01");
    miCamera camera{};
    camera.focal = 35;
    camera.aperture = 36;
    camera.aspect = 16.0f / 9.0f;
    camera.x_offset = 0.1f;
    camera.y_offset = -0.05f;
    camera.x_resolution = 1920;
    camera.y_resolution = 1080;
    const host_world world = recording_world(camera_rotation::about_y(3.0));

    // What each grid ray must give: traced alone, one at a time.
    std::vector<miVector> expected[2];
    {
      host_session session(module, world, camera, {&left, &right});
      ray_context context;
      context.world = &world;
      for (size_t inst = 0; inst < 2; ++inst)
        for (int i = 0; i < grid_w * grid_h; ++i) {
          miState state = session.make_state(context, inst, 0);
          state.dir = grid_dir(camera, i);
          context.traces = 0;
          miColor result{};
          session.shade_eye_ray(state, inst, &result);
          expected[inst].push_back(context.traces == 1 ? context.traced_dir
                                                       : miVector{NAN, NAN, NAN});
        }
    }

    totals t;
    std::vector<long> rss_samples;
    const long rss_start = resident_kib();
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
      while (sampling.load()) {
        rss_samples.push_back(resident_kib());
        for (int i = 0; i < 10 && sampling.load(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });

    long frames = 0;
    while (elapsed() < seconds) {
      host_session session(module, world, camera, {&left, &right});
      std::vector<std::thread> pool;
      for (int th = 0; th < threads; ++th)
        pool.emplace_back([&, th] {
          ray_context context;
          context.world = &world;
          long long rays = 0, non_finite = 0, wrong = 0, untraced = 0, passed = 0;
          const int offset = int((frames * 7919 + th * 104729) % (grid_w * grid_h));
          for (int k = 0; k < rays_per_frame_per_thread; ++k) {
            const size_t inst = size_t(k & 1);
            const int i = offset + k * 13;
            const int cell = i % (grid_w * grid_h);
            miState state = session.make_state(context, inst, th);
            state.dir = grid_dir(camera, i);
            context.traces = 0;
            miColor result{};
            session.shade_eye_ray(state, inst, &result);
            ++rays;
            if (context.traces != 1) {
              ++untraced;
              continue;
            }
            const miVector &got = context.traced_dir;
            if (finite_nonzero(state.dir)) {
              if (!finite_nonzero(got)) ++non_finite;
            } else if (same(got, state.dir)) {
              ++passed;
            }
            if (!same(got, expected[inst][size_t(cell)])) ++wrong;
          }
          t.rays += rays;
          t.non_finite += non_finite;
          t.wrong += wrong;
          t.untraced += untraced;
          t.passed_through += passed;
        });
      for (std::thread &p : pool) p.join();
      ++frames;
    }
    const double run_seconds = elapsed();
    sampling = false;
    sampler.join();

    // Flat memory: after the first tenth of the run (allocator warm-up), the
    // resident size may not climb by more than a little.
    const size_t warm = rss_samples.size() / 10;
    const long rss_warm = rss_samples.empty() ? rss_start : rss_samples[warm];
    const long rss_peak =
        rss_samples.empty() ? rss_start : *std::max_element(rss_samples.begin(), rss_samples.end());
    const long rss_end = rss_samples.empty() ? rss_start : rss_samples.back();
    const long rss_late_peak =
        rss_samples.empty()
            ? rss_start
            : *std::max_element(rss_samples.begin() + long(warm), rss_samples.end());
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const bool flat = rss_late_peak - rss_warm <= 1024;

    printf("lensbend_soak: %.1f s, %d threads, %ld frames (sessions), 2 instances\n", run_seconds,
           threads, frames);
    printf("  rays traced          %lld (%.1f Mrays/s)\n", t.rays.load(),
           double(t.rays.load()) / run_seconds * 1e-6);
    printf("  non-finite rays      %lld\n", t.non_finite.load());
    printf("  rays unlike alone    %lld\n", t.wrong.load());
    printf("  rays not traced      %lld\n", t.untraced.load());
    printf("  degenerate, as sent  %lld\n", t.passed_through.load());
    printf("  resident KiB         start %ld, after warm-up %ld, peak %ld, end %ld (%zu samples)\n",
           rss_start, rss_warm, rss_peak, rss_end, rss_samples.size());
    printf("  peak RSS (getrusage) %ld KiB; memory %s\n", usage.ru_maxrss,
           flat ? "flat" : "GREW after warm-up");
    const bool ok = t.non_finite == 0 && t.wrong == 0 && t.untraced == 0 && flat;
    printf("lensbend_soak: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
  } catch (const error &e) {
    fprintf(stderr, "lensbend_soak: %s\n", e.what());
    return 2;
  }
}
