// A fit of a 4096 x 2160 map of a known lens, both directions: the solve over
// the map's samples and the residual over every pixel centre with the exact
// lens (the undistort map also turned round at every distorted centre).
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "fit/fit_lens.h"
#include "fit/st_map_file.h"
#include "lens/st_map.h"

namespace bench {
namespace {

constexpr int fit_width = 4096, fit_height = 2160;

lens::description fitted_lens() {
  lens::description d;
  d.width = fit_width;
  d.height = fit_height;
  d.params.distortion = 0.08f;
  d.params.quartic = -0.01f;
  d.cam.x_offset = 0.3f;
  d.cam.y_offset = -0.2f;
  return d;
}

fit::st_map_image map_of(lens::direction dir) {
  const lens::st_planes p = lens::st_map(lens::lens_model(fitted_lens()), dir);
  return fit::st_map_from_planes(p.width, p.height, p.s.data(), p.t.data(), p.a.data());
}

fit::fit_request request() {
  fit::fit_request q;
  q.start.width = fit_width;
  q.start.height = fit_height;
  fit::parse_solved("distortion,quartic,x_offset,y_offset", q.solve.solved);
  return q;
}

void report(benchmark::State &state, const fit::fit_result &r) {
  state.counters["max_px"] = r.frame_figures.max_px;
  state.counters["samples"] = static_cast<double>(r.frame_figures.samples);
  state.counters["iterations"] = r.outcome.iterations;
}

void BM_FitRedistortMap4K(benchmark::State &state) {
  const std::vector<fit::sample> samples =
      fit::redistort_samples(map_of(lens::direction::redistort));
  const fit::fit_request q = request();
  fit::fit_result r;
  for (auto _ : state) {
    // fit_samples takes the samples over (as lensbend fit hands them): the
    // copy for each round is not the fit's.
    state.PauseTiming();
    std::vector<fit::sample> mine = samples;
    state.ResumeTiming();
    r = fit::fit_samples(q, std::move(mine));
  }
  report(state, r);
}
BENCHMARK(BM_FitRedistortMap4K)->Unit(benchmark::kMillisecond)->UseRealTime();

// The solve alone over the same samples (what the fit costs beyond
// measuring every pixel centre).
void BM_FitSolveOnly4K(benchmark::State &state) {
  const std::vector<fit::sample> samples =
      fit::redistort_samples(map_of(lens::direction::redistort));
  const fit::fit_request q = request();
  fit::solve_outcome o;
  for (auto _ : state) o = fit::solve(q.start, samples, q.solve);
  state.counters["iterations"] = o.iterations;
}
BENCHMARK(BM_FitSolveOnly4K)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FitUndistortMap4K(benchmark::State &state) {
  const fit::st_map_image map = map_of(lens::direction::undistort);
  const fit::fit_request q = request();
  fit::fit_result r;
  for (auto _ : state) r = fit::fit_undistort_map(q, map);
  report(state, r);
}
BENCHMARK(BM_FitUndistortMap4K)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bench
