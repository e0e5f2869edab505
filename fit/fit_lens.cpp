#include "fit/fit_lens.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <utility>

#include "base/number_text.h"
#include "lens/lens_file.h"
#include "lens/lens_model.h"

namespace fit {
namespace {

fit_result finish(const fit_request &q, std::vector<sample> samples, solve_outcome outcome) {
  fit_result r;
  r.lens = outcome.lens;
  r.outcome = std::move(outcome);
  r.samples = std::move(samples);
  const lens::lens_model exact(r.lens);
  r.frame_figures = measure(exact, r.samples, nullptr, q.threads);
  r.region_figures = q.has_region ? measure(exact, r.samples, &q.area, q.threads) : r.frame_figures;
  return r;
}

// The JSON's figures, the same whatever the locale (base/number_text.h), to
// ten significant digits.
std::string measure_text(double value) {
  if (!isfinite(value)) return "null";
  return base::general_text(value, 10);
}

std::string figures_json(const residual_figures &f, int height, const std::string &indent) {
  return "\"samples\": " + std::to_string(f.samples) + ",\n" + indent +
         "\"rms_px\": " + measure_text(f.rms_px) + ",\n" + indent +
         "\"max_px\": " + measure_text(f.max_px) + ",\n" + indent +
         "\"max_at\": {\"x\": " + measure_text(f.max_at_x) +
         ", \"y\": " + measure_text(height - f.max_at_y) + "},\n" + indent +
         "\"p95_px\": " + measure_text(f.p95_px);
}

}  // namespace

fit_result fit_samples(const fit_request &q, std::vector<sample> samples) {
  solve_outcome o = solve(q.start, samples, q.solve, q.has_region ? &q.area : nullptr);
  return finish(q, std::move(samples), std::move(o));
}

fit_result fit_undistort_map(const fit_request &q, const st_map_image &map) {
  // The solve over the map's own pairs: each is an exact observation of the
  // other lens at a distorted point (the map's value), to the map's float
  // rounding. The residual is then measured at the distorted pixel centres,
  // the map turned round there by interpolation.
  solve_outcome o = solve(q.start, undistort_pairs(map), q.solve, q.has_region ? &q.area : nullptr);
  std::vector<sample> samples = undistort_samples(map, lens::lens_model(o.lens), q.threads);
  return finish(q, std::move(samples), std::move(o));
}

std::string figures_text(const residual_figures &f, int height) {
  return "rms " + base::general_text(f.rms_px, 4) + " px, max " + base::general_text(f.max_px, 4) +
         " px at (" + base::fixed_text(f.max_at_x, 1) + ", " +
         base::fixed_text(height - f.max_at_y, 1) + "), p95 " + base::general_text(f.p95_px, 4) +
         " px";
}

std::string fit_json(const fit_result &r, const fit_request &q, const std::string &source) {
  const lens::description &d = r.lens;
  const std::string in = "  ";
  std::string solved;
  for (int i = 0; i < value_count; ++i)
    if (q.solve.solved[i])
      solved += std::string(solved.empty() ? "" : ", ") + "\"" + value_names[i] + "\"";
  // The lens file (lens/lens_file.h) with the fit's figures beside it.
  std::string j = lens::lens_file_json(d.cam, d.params, d.width, d.height);
  j.erase(j.rfind("\n}"));
  j += ",\n";
  j += in + "\"source\": \"" + source + "\",\n";
  j += in + "\"solved\": [" + solved + "],\n";
  j += in + figures_json(r.region_figures, d.height, in) + ",\n";
  if (q.has_region) {
    j += in + "\"region\": {\"width\": " + std::to_string(q.area.width) +
         ", \"height\": " + std::to_string(q.area.height) + ", \"x\": " + std::to_string(q.area.x) +
         ", \"y\": " + std::to_string(q.area.y) + "},\n";
    j += in + "\"frame\": {\n" + in + in + figures_json(r.frame_figures, d.height, in + in) + "\n" +
         in + "}\n";
  } else {
    j += in + "\"region\": null\n";
  }
  return j + "}";
}

}  // namespace fit
