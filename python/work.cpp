/*
 * Runs a lens model's point conversions and its map rows over arrays the caller owns, split across
 * threads. The two point functions share one splitter that cuts the index range into chunks; a
 * worker writes just the elements of its own range, so the arrays need no lock. The map function
 * splits by rows instead, and its workers share one atomic flag that records a failed allocation.
 */
#include "python/work.h"

#include <math.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "base/parallel.h"

namespace qlb_python {
namespace {

// Points go to threads in chunks of this many; fewer points than one chunk
// are done on the calling thread.
constexpr size_t chunk = 2048;

template <class Body>
void over_points(size_t n, int threads, const Body &body) {
  // Rounds up so that a partial last chunk counts: 5000 points give 7047 / 2048 = 3 chunks, the
  // last cut by the min below to 4096..5000. No points give no chunks.
  const size_t chunks = (n + chunk - 1) / chunk;
  base::parallel_rows(chunks > 1 ? threads : 1, static_cast<int>(chunks), [&](int begin, int end) {
    body(static_cast<size_t>(begin) * chunk, std::min(n, static_cast<size_t>(end) * chunk));
  });
}

}  // namespace

void undistort_points(const lens::lens_model &lens, const double *in, size_t n, double *out,
                      int threads) {
  over_points(n, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      // Both coordinates are read before either is written, which is what lets in and out be the
      // same array.
      const lens::forward_result r =
          lens.undistort_point(static_cast<float>(in[2 * i]), static_cast<float>(in[2 * i + 1]));
      out[2 * i] = r.undistorted.x;
      out[2 * i + 1] = r.undistorted.y;
    }
  });
}

void distort_points(const lens::lens_model &lens, const double *in, size_t n, double *out, bool *ok,
                    int threads) {
  over_points(n, threads, [&](size_t begin, size_t end) {
    // The library's many-point inverse, a batch at a time on the stack.
    constexpr size_t batch = 256;
    lens::image_point points[batch];
    lens::inverse_result results[batch];
    for (size_t at = begin; at < end; at += batch) {
      // The last batch may be short: 600 points run as 256, 256 and 88.
      const size_t k = std::min(batch, end - at);
      for (size_t i = 0; i < k; ++i)
        points[i] = lens::image_point{in[2 * (at + i)], in[2 * (at + i) + 1]};
      lens.distort_points(points, k, results);
      for (size_t i = 0; i < k; ++i) {
        const lens::inverse_result &r = results[i];
        out[2 * (at + i)] = r.ok ? r.distorted.x : NAN;
        out[2 * (at + i) + 1] = r.ok ? r.distorted.y : NAN;
        ok[at + i] = r.ok;
      }
    }
  });
}

bool stmap(const lens::lens_model &lens, lens::direction dir, lens::overscan o, float *out,
           int threads) {
  const size_t W = static_cast<size_t>(lens::map_width(lens, dir, o));
  std::atomic<bool> failed{false};
  base::parallel_rows(threads, lens::map_height(lens, dir, o), [&](int begin, int end) {
    // The library's rows into three scratch planes, then interleaved.
    const size_t n = W * static_cast<size_t>(end - begin);
    // With nothrow a failed allocation is a null pointer, not an exception leaving the worker.
    // Nothing here stops the other row ranges.
    std::unique_ptr<float[]> planes(new (std::nothrow) float[3 * n]);
    if (!planes) {
      failed = true;
      return;
    }
    float *s = planes.get(), *t = s + n, *a = t + n;
    lens::st_map_rows(lens, dir, o, begin, end, s, t, a);
    // The scratch planes start at row begin but out starts at row 0, so only the destination is
    // offset.
    float *row = out + static_cast<size_t>(begin) * W * 3;
    for (size_t i = 0; i < n; ++i) {
      row[3 * i] = s[i];
      row[3 * i + 1] = t[i];
      row[3 * i + 2] = a[i];
    }
  });
  return !failed;
}

}  // namespace qlb_python
