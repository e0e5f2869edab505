// lensbend fit's reader of a points table under arbitrary text, and the fit
// over what it accepts. A malformed table must come back as base::error with
// a one-line message that starts with the file name; what it accepts must be
// finite points, and a small set of them must fit (or be refused in one
// line) with finite or honestly infinite figures. The first byte picks the
// origin; the first line is also read as a region and as names to solve.
// Anything else escaping is a fault.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/error.h"
#include "fit/fit_lens.h"
#include "fit/points_csv.h"

namespace {
void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_points_table: %s: %s\n", what, detail.c_str());
  abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const fit::points_origin origin =
      data[0] & 1 ? fit::points_origin::top_left : fit::points_origin::bottom_left;
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  // The first line also as a region and as names to solve (--region,
  // --solve and their Python arguments).
  const std::string first = text.substr(0, text.find('\n'));
  try {
    const fit::region r = fit::parse_region(first, 160, 90, "--region");
    if (r.width < 1 || r.height < 1 || r.x < 0 || r.y < 0 || r.x + r.width > 160 ||
        r.y + r.height > 90)
      fail("accepted a region outside the frame", first);
  } catch (const base::error &e) {
    if (std::string(e.what()).find('\n') != std::string::npos) fail("two-line refusal", e.what());
  }
  try {
    bool solved[fit::value_count];
    fit::parse_solved(first, solved);
  } catch (const base::error &e) {
    if (std::string(e.what()).find('\n') != std::string::npos) fail("two-line refusal", e.what());
  }
  std::vector<fit::sample> samples;
  try {
    samples = fit::read_points_csv(text, "fuzz.csv", 90, origin);
  } catch (const base::error &e) {
    const std::string message = e.what();
    if (message.compare(0, 8, "fuzz.csv") != 0 || message.find('\n') != std::string::npos)
      fail("not a one-line placed message", message);
    return 0;
  }
  if (samples.empty()) fail("accepted a table without points", "");
  for (const fit::sample &s : samples)
    if (!isfinite(s.x) || !isfinite(s.y) || !isfinite(s.ux) || !isfinite(s.uy))
      fail("accepted a point that is not finite", "");
  if (samples.size() > 32) return 0;
  fit::fit_request q;
  q.start.width = 160;
  q.start.height = 90;
  q.solve.robust_scale_px = 1;
  q.threads = 1;
  q.solve.threads = 1;
  try {
    const fit::fit_result r = fit::fit_samples(q, samples);
    if (r.frame_figures.samples != samples.size()) fail("figures miss samples", "");
    if (!(r.frame_figures.rms_px <= r.frame_figures.max_px) && isfinite(r.frame_figures.max_px))
      fail("rms above max", "");
    fit::fit_json(r, q, "points");
  } catch (const base::error &e) {
    if (std::string(e.what()).find('\n') != std::string::npos) fail("two-line refusal", e.what());
  }
  return 0;
}
