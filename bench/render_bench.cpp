// Render throughput of the chart through the module at 1, 2, 4, ... threads
// up to every core; wall-clock time, so that the rate shows the scaling.
#include <benchmark/benchmark.h>

#include <chrono>

#include "base/parallel.h"
#include "bench/bench_host.h"
#include "refhost/chart.h"
#include "refhost/render.h"
#include "refhost/session.h"

namespace bench {
namespace {

void BM_Render(benchmark::State &bm) {
  refhost::lens_setup &shader = loaded_shader();
  const refhost::chart scene = refhost::chart::filling_frame(
      shader.camera.focal, shader.camera.aperture, shader.camera.aspect);
  const refhost::host_world world = refhost::chart_world(shader.rotation, scene, false, 1920);
  refhost::render_settings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.samples = 2;
  settings.threads = static_cast<int>(bm.range(0));
  refhost::host_session session(*shader.module, world, shader.camera, {shader.block.get()});
  for (auto _ : bm) {
    refhost::rgb_image image = refhost::render_image(session, shader.camera, settings);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  bm.SetItemsProcessed(bm.iterations() * settings.width * settings.height * settings.samples);
}

// One thread against every core, in alternating renders of one session, so
// that a change in the machine's speed falls on both alike. The efficiency
// counter is the figure the target is judged by.
void BM_Ratio_RenderScaling(benchmark::State &bm) {
  using clock = std::chrono::steady_clock;
  refhost::lens_setup &shader = loaded_shader();
  const refhost::chart scene = refhost::chart::filling_frame(
      shader.camera.focal, shader.camera.aperture, shader.camera.aspect);
  const refhost::host_world world = refhost::chart_world(shader.rotation, scene, false, 1920);
  refhost::host_session session(*shader.module, world, shader.camera, {shader.block.get()});
  refhost::render_settings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.samples = 2;
  const int cores = base::thread_count(0);
  double one_seconds = 0, all_seconds = 0;
  for (auto _ : bm) {
    for (int threads : {1, cores}) {
      settings.threads = threads;
      const auto start = clock::now();
      refhost::rgb_image image = refhost::render_image(session, shader.camera, settings);
      benchmark::DoNotOptimize(image.pixels.data());
      (threads == 1 ? one_seconds : all_seconds) +=
          std::chrono::duration<double>(clock::now() - start).count();
    }
  }
  bm.counters["threads"] = cores;
  bm.counters["efficiency"] = one_seconds / (all_seconds * cores);
}

void thread_counts(benchmark::internal::Benchmark *b) {
  const int cores = base::thread_count(0);
  for (int t = 1; t < cores; t *= 2) b->Arg(t);
  b->Arg(cores);
}

}  // namespace

BENCHMARK(BM_Render)
    ->Apply(thread_counts)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.3);
BENCHMARK(BM_Ratio_RenderScaling)->MinTime(4.0)->Unit(benchmark::kMillisecond);

}  // namespace bench
