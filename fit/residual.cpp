/*
 * Parses a rectangle of the frame and sums up how far a lens misses a set of samples. measure
 * works in two passes: threads fill one magnitude for each sample, then a single thread gathers
 * the count, the root mean square, the maximum with its place, and the 95th percentile.
 */
#include "fit/residual.h"

#include <math.h>

#include <algorithm>
#include <string>

#include "base/error.h"
#include "base/numbers.h"
#include "base/parallel.h"

namespace fit {

region parse_region(const std::string &text, int frame_width, int frame_height,
                    const std::string &what) {
  // For "640x480+10+20" these are 3, 7 and 10. Without a first plus the second search is skipped,
  // since npos + 1 would wrap to 0 and search from the start.
  const size_t x = text.find('x'), plus1 = text.find('+'),
               plus2 = plus1 == std::string::npos ? plus1 : text.find('+', plus1 + 1);
  if (x == std::string::npos || plus1 == std::string::npos || plus2 == std::string::npos ||
      x > plus1)
    throw base::error(what + ": expected WxH+X+Y (pixels, X and Y from the top-left), found '" +
                      text + "'");
  region r;
  r.width = static_cast<int>(base::parse_integer(text.substr(0, x), what + " width", 1, 16384));
  r.height = static_cast<int>(
      base::parse_integer(text.substr(x + 1, plus1 - x - 1), what + " height", 1, 16384));
  r.x = static_cast<int>(
      base::parse_integer(text.substr(plus1 + 1, plus2 - plus1 - 1), what + " X", 0, 16384));
  r.y = static_cast<int>(base::parse_integer(text.substr(plus2 + 1), what + " Y", 0, 16384));
  // Touching the far edge is allowed: in a 1920 wide frame, X 640 with width 1280 passes.
  if (r.x + r.width > frame_width || r.y + r.height > frame_height)
    throw base::error(what + " " + text + " reaches beyond the " + std::to_string(frame_width) +
                      "x" + std::to_string(frame_height) + " frame");
  return r;
}

residual_figures measure(const lens::lens_model &lens, const std::vector<sample> &samples,
                         const region *inside, int threads) {
  // The magnitudes of the samples inside, from several threads, kept for the
  // 95th percentile.
  const size_t n = samples.size();
  // -1 marks a sample outside the region. A real magnitude is never negative, and a NaN is not
  // below 0, so it still counts.
  std::vector<double> magnitude(n, -1);
  constexpr size_t band = 4096;
  // The rows shared out are bands of 4096 samples: 10000 samples make 3 bands, the last cut short
  // by min.
  base::parallel_rows(threads, static_cast<int>((n + band - 1) / band), [&](int begin, int end) {
    for (size_t i = begin * band; i < std::min(n, end * band); ++i) {
      if (inside && !inside->contains(samples[i])) continue;
      const residual_vector r = residual_of(lens, samples[i]);
      magnitude[i] = sqrt(r.x * r.x + r.y * r.y);
    }
  });

  residual_figures f;
  double sum = 0;
  std::vector<double> kept;
  kept.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const double m = magnitude[i];
    if (m < 0) continue;
    ++f.samples;
    sum += m * m;
    // A NaN (a lens that cannot bend the point) is the largest of all.
    if (f.samples == 1 || m > f.max_px || m != m) {
      f.max_px = m;
      f.max_at_x = samples[i].x;
      f.max_at_y = samples[i].y;
    }
    kept.push_back(m);
  }
  // Leaves the figures at 0; going on would divide by 0 and make k wrap around.
  if (f.samples == 0) return f;
  f.rms_px = sqrt(sum / f.samples);
  // The nearest rank, counted from 0: for 30 samples, 28.5 rounds up to 29, which is index 28.
  const size_t k = static_cast<size_t>(ceil(0.95 * f.samples)) - 1;
  // Puts NaN after the numbers. A plain < is no valid ordering once a NaN is present, and
  // nth_element requires one.
  std::nth_element(kept.begin(), kept.begin() + k, kept.end(),
                   [](double a, double b) { return a < b || (a == a && b != b); });
  f.p95_px = kept[k];
  return f;
}

}  // namespace fit
