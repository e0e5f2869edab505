// One eye ray: through the loaded module (enable on, enable off) with host
// functions that cost next to nothing, against the model's arithmetic alone.
// The on/alone ratio is the module's per-ray overhead.
//
// Rays are measured two ways. With independent rays the processor overlaps
// successive iterations, which the short model-alone loop allows far more than
// a whole ray call does. In a renderer a lens call is separated from the next
// by a whole trace, so no such overlap happens there: dependent rays feed each
// result into the next ray (x + result * 0, the same two operations on both
// sides), so that each iteration costs its full latency.
//
// The BM_Ratio_ benchmarks time both sides in alternating batches within one
// benchmark, so that a change in the machine's speed during the run (frequent
// on shared machines) falls on both alike; their ratio counters are the
// figures the targets are judged by.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/bench_host.h"
#include "model/bend_direction.h"
#include "model/derive_coefficients.h"
#include "refhost/session.h"

namespace bench {
namespace {

// The cheapest trace there is: store a colour.
miBoolean store_colour(refhost::ray_context &, miColor *result, const miVector &) {
  *result = miColor{1, 1, 1, 1};
  return miTRUE;
}

// The traced direction, handed back as the colour, for dependent rays.
miBoolean store_direction(refhost::ray_context &, miColor *result, const miVector &dir) {
  *result = miColor{dir.x, dir.y, dir.z, 1};
  return miTRUE;
}

// The model's arithmetic alone, from the static library.
class model_rays {
 public:
  explicit model_rays(bool dependent) : dependent_(dependent), dirs_(eye_directions()) {
    const refhost::lens_setup &shader = loaded_shader();
    const miCamera &c = shader.camera;
    const refhost::param_block &b = *shader.block;
    set_ = model::derive_coefficients(
        {c.focal, c.aperture, c.aspect, c.x_offset, c.y_offset},
        {b.scalar_or("distortion", 0), b.scalar_or("squeeze", 1), b.scalar_or("curvature_x", 0),
         b.scalar_or("curvature_y", 0), b.scalar_or("quartic", 0)});
  }
  void run_one() {
    const miVector &dir = dirs_[i_++ & (dirs_.size() - 1)];
    model::vec3 d{dir.x, dir.y, dir.z};
    if (dependent_) d.x = d.x + bent_.x * 0.0f;
    bent_ = model::bend_direction(set_, d);
    benchmark::DoNotOptimize(bent_);
  }

 private:
  bool dependent_;
  const std::vector<miVector> &dirs_;
  model::bend_coefficients set_;
  model::vec3 bent_{0, 0, 0};
  size_t i_ = 0;
};

// Whole ray calls through the loaded module, in one session.
class module_rays {
 public:
  module_rays(bool enable, bool dependent)
      : dependent_(dependent), dirs_(eye_directions()), block_(*loaded_shader().decl) {
    refhost::lens_setup &shader = loaded_shader();
    block_.set("enable", enable ? "on" : "off");
    for (const auto &p : bench_options().params) block_.set(p.first, p.second);
    world_.trace = dependent ? store_direction : store_colour;
    session_ = std::make_unique<refhost::host_session>(
        *shader.module, world_, shader.camera, std::vector<refhost::param_block *>{&block_});
    context_.world = &world_;
    state_ = session_->make_state(context_, 0, 0);
  }
  void run_one() {
    state_.dir = dirs_[i_++ & (dirs_.size() - 1)];
    if (dependent_) state_.dir.x = state_.dir.x + result_.r * 0.0f;
    benchmark::DoNotOptimize(session_->shade_eye_ray(state_, 0, &result_));
    benchmark::DoNotOptimize(result_);
  }

 private:
  bool dependent_;
  const std::vector<miVector> &dirs_;
  refhost::param_block block_;
  refhost::host_world world_;
  std::unique_ptr<refhost::host_session> session_;
  refhost::ray_context context_;
  miState state_{};
  miColor result_{0, 0, 0, 0};
  size_t i_ = 0;
};

template <typename Rays>
void rays(benchmark::State &bm, Rays &&r) {
  for (auto _ : bm) r.run_one();
  bm.SetItemsProcessed(bm.iterations());
}

void BM_ModelArithmeticAlone(benchmark::State &bm) { rays(bm, model_rays(false)); }
void BM_ModelArithmeticAlone_Dependent(benchmark::State &bm) { rays(bm, model_rays(true)); }
void BM_RayCall_EnableOn(benchmark::State &bm) { rays(bm, module_rays(true, false)); }
void BM_RayCall_EnableOn_Dependent(benchmark::State &bm) { rays(bm, module_rays(true, true)); }
void BM_RayCall_EnableOff(benchmark::State &bm) { rays(bm, module_rays(false, false)); }

// Ray call with enable on over the model alone, timed in alternating batches.
void ratio(benchmark::State &bm, bool dependent) {
  using clock = std::chrono::steady_clock;
  model_rays alone(dependent);
  module_rays call(true, dependent);
  constexpr int batch = 4096;
  double alone_seconds = 0, call_seconds = 0;
  for (auto _ : bm) {
    const auto t0 = clock::now();
    for (int i = 0; i < batch; ++i) alone.run_one();
    const auto t1 = clock::now();
    for (int i = 0; i < batch; ++i) call.run_one();
    const auto t2 = clock::now();
    alone_seconds += std::chrono::duration<double>(t1 - t0).count();
    call_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double rays = double(bm.iterations()) * batch;
  bm.counters["alone_ns"] = 1e9 * alone_seconds / rays;
  bm.counters["call_ns"] = 1e9 * call_seconds / rays;
  bm.counters["ratio"] = call_seconds / alone_seconds;
}

void BM_Ratio_RayCallOverModel(benchmark::State &bm) { ratio(bm, false); }
void BM_Ratio_RayCallOverModel_Dependent(benchmark::State &bm) { ratio(bm, true); }

}  // namespace

BENCHMARK(BM_ModelArithmeticAlone);
BENCHMARK(BM_RayCall_EnableOn);
BENCHMARK(BM_RayCall_EnableOff);
BENCHMARK(BM_ModelArithmeticAlone_Dependent);
BENCHMARK(BM_RayCall_EnableOn_Dependent);
BENCHMARK(BM_Ratio_RayCallOverModel)->MinTime(2.0);
BENCHMARK(BM_Ratio_RayCallOverModel_Dependent)->MinTime(2.0);

}  // namespace bench
