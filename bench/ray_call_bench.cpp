// One eye ray: through the loaded module (enable on, enable off) with host
// functions that cost next to nothing, against the model's arithmetic alone.
// The on/alone ratio is the module's per-ray overhead.
//
// Each is measured twice. With independent rays the processor overlaps
// successive iterations, which the short model-alone loop allows far more than
// a whole ray call does. In a renderer a lens call is separated from the next
// by a whole trace, so no such overlap happens there: the _Dependent variants
// feed each result into the next ray (x + result * 0, the same two operations
// on both sides), so that each iteration costs its full latency.
#include <benchmark/benchmark.h>

#include "../model/bend_coefficients.h"
#include "../model/bend_eye_ray.h"
#include "bench_host.h"
#include "session.h"

namespace bench {
namespace {

// The cheapest trace there is: store a colour.
miBoolean store_colour(refhost::ray_context &, miColor *result, const miVector &) {
  *result = miColor{1, 1, 1, 1};
  return miTRUE;
}

// The traced direction, handed back as the colour, for the dependent variant.
miBoolean store_direction(refhost::ray_context &, miColor *result, const miVector &dir) {
  *result = miColor{dir.x, dir.y, dir.z, 1};
  return miTRUE;
}

void ray_calls(benchmark::State &bm, bool enable, bool dependent = false) {
  refhost::lens_setup &shader = loaded_shader();
  refhost::param_block block(*shader.decl);
  block.set("enable", enable ? "on" : "off");
  for (const auto &p : bench_options().params) block.set(p.first, p.second);
  refhost::host_world world;
  world.trace = dependent ? store_direction : store_colour;
  refhost::host_session session(*shader.module, world, shader.camera, {&block});
  refhost::ray_context context;
  context.world = &world;
  miState state = session.make_state(context, 0, 0);
  const std::vector<miVector> &dirs = eye_directions();
  const size_t mask = dirs.size() - 1;
  size_t i = 0;
  miColor result{0, 0, 0, 0};
  for (auto _ : bm) {
    state.dir = dirs[i++ & mask];
    if (dependent) state.dir.x = state.dir.x + result.r * 0.0f;
    benchmark::DoNotOptimize(session.shade_eye_ray(state, 0, &result));
    benchmark::DoNotOptimize(result);
  }
  bm.SetItemsProcessed(bm.iterations());
}

void BM_RayCall_EnableOn(benchmark::State &bm) { ray_calls(bm, true); }
void BM_RayCall_EnableOff(benchmark::State &bm) { ray_calls(bm, false); }
void BM_RayCall_EnableOn_Dependent(benchmark::State &bm) { ray_calls(bm, true, true); }

void model_alone(benchmark::State &bm, bool dependent) {
  const refhost::lens_setup &shader = loaded_shader();
  const miCamera &c = shader.camera;
  const model::bend_coefficients set = model::derive_coefficients(
      c.focal, c.aperture, c.aspect, c.x_offset, c.y_offset, shader.block->scalar_or("distortion", 0),
      shader.block->scalar_or("squeeze", 1), shader.block->scalar_or("curvature_x", 0),
      shader.block->scalar_or("curvature_y", 0), shader.block->scalar_or("quartic", 0));
  const std::vector<miVector> &dirs = eye_directions();
  const size_t mask = dirs.size() - 1;
  size_t i = 0;
  miVector bent{0, 0, 0};
  for (auto _ : bm) {
    miVector d = dirs[i++ & mask];
    if (dependent) d.x = d.x + bent.x * 0.0f;
    bent = model::bend_direction(set, d);
    benchmark::DoNotOptimize(bent);
  }
  bm.SetItemsProcessed(bm.iterations());
}

void BM_ModelArithmeticAlone(benchmark::State &bm) { model_alone(bm, false); }
void BM_ModelArithmeticAlone_Dependent(benchmark::State &bm) { model_alone(bm, true); }

}  // namespace

BENCHMARK(BM_ModelArithmeticAlone);
BENCHMARK(BM_RayCall_EnableOn);
BENCHMARK(BM_RayCall_EnableOff);
BENCHMARK(BM_ModelArithmeticAlone_Dependent);
BENCHMARK(BM_RayCall_EnableOn_Dependent);

}  // namespace bench
