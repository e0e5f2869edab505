// Lens maps at 4096 x 2160 against OpenCV in the same run, and against a loop
// that only stores the planes (what memory allows at every core).
//
// The BM_Ratio_ benchmarks time both sides in alternation within one
// benchmark, as the ray-call benchmarks do; their ratio counters are the
// figures the targets are judged by.
#include <benchmark/benchmark.h>
#include <math.h>

#include <chrono>
#include <vector>

#ifdef QLB_HAVE_EXR
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "files/st_map_file.h"
#endif
#include "base/parallel.h"
#include "lens/st_map.h"

#ifdef QLB_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#endif

namespace bench {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr int map_width = 4096, map_height = 2160;

// A production-like lens: barrel with a little quartic and curvature.
lens::description bench_lens() {
  lens::description d;
  d.width = map_width;
  d.height = map_height;
  d.params.distortion = 0.08f;
  d.params.quartic = 0.01f;
  d.params.curvature_x = 0.005f;
  return d;
}

struct planes {
  std::vector<float> s, t, a;
  planes() : s(size_t(map_width) * map_height), t(s.size()), a(s.size()) {}
};

// The redistort map into planes that exist already: computation only.
void redistort(const lens::lens_model &m, planes &p, int threads) {
  base::parallel_rows(threads, map_height, [&](int begin, int end) {
    const size_t at = size_t(begin) * map_width;
    lens::st_map_rows(m, lens::direction::redistort, {}, begin, end, &p.s[at], &p.t[at], &p.a[at]);
  });
}

// The same three planes, stored with values that cost nothing to make.
void store_only(planes &p, int threads) {
  base::parallel_rows(threads, map_height, [&](int begin, int end) {
    for (int row = begin; row < end; ++row) {
      const size_t at = size_t(row) * map_width;
      float *s = &p.s[at], *t = &p.t[at], *a = &p.a[at];
      const float y = static_cast<float>(row);
      for (int i = 0; i < map_width; ++i) {
        s[i] = static_cast<float>(i);
        t[i] = y;
        a[i] = 1.0f;
      }
    }
  });
  benchmark::ClobberMemory();
}

#ifdef QLB_HAVE_OPENCV
// OpenCV's pinhole camera matching the lens: the focal length in pixels, the
// principal point at the frame's centre, and k1 the lens's second-order
// term in OpenCV's units (tangents instead of half film diagonals).
struct opencv_lens {
  cv::Mat K, dist;
  explicit opencv_lens(const lens::description &d) {
    const double f = d.width * double(d.cam.focal) / d.cam.aperture;
    K = (cv::Mat_<double>(3, 3) << f, 0, d.width / 2.0, 0, f, d.height / 2.0, 0, 0, 1);
    const double half_diagonal =
        0.5 * hypot(double(d.cam.aperture), d.cam.aperture * double(d.height) / d.width);
    const double scale = double(d.cam.focal) / half_diagonal;
    dist = (cv::Mat_<double>(1, 5) << d.params.distortion * scale * scale,
            d.params.quartic * pow(scale, 4), 0, 0, 0);
  }
};

void BM_Ratio_RedistortOverOpenCV(benchmark::State &bm) {
  cv::setNumThreads(1);
  const lens::lens_model m(bench_lens());
  const opencv_lens cvl(m.desc());
  planes p;
  cv::Mat map1, map2;
  double ours = 0, theirs = 0;
  for (auto _ : bm) {
    const auto t0 = clock_type::now();
    redistort(m, p, 1);
    const auto t1 = clock_type::now();
    cv::initUndistortRectifyMap(cvl.K, cvl.dist, cv::Mat(), cvl.K, cv::Size(map_width, map_height),
                                CV_32FC1, map1, map2);
    const auto t2 = clock_type::now();
    benchmark::DoNotOptimize(p.s.data());
    benchmark::DoNotOptimize(map1.data);
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  const double pixels = double(bm.iterations()) * map_width * map_height;
  bm.counters["ours_ns_per_px"] = 1e9 * ours / pixels;
  bm.counters["opencv_ns_per_px"] = 1e9 * theirs / pixels;
  bm.counters["ratio"] = ours / theirs;
  cv::setNumThreads(-1);
}

// The inverse per point on one thread against cv::undistortPoints with its
// default criteria, over the undistorted pixel centres of a grid across the
// frame; reports our largest residual and how many points converged.
void BM_Ratio_InverseOverOpenCV(benchmark::State &bm) {
  cv::setNumThreads(1);
  const lens::lens_model m(bench_lens());
  const opencv_lens cvl(m.desc());
  std::vector<lens::image_point> points;
  std::vector<cv::Point2f> cv_points;
  for (int j = 0; j < map_height; j += 16)
    for (int i = 0; i < map_width; i += 16) {
      points.push_back({i + 0.5, j + 0.5});
      cv_points.push_back(cv::Point2f(i + 0.5f, j + 0.5f));
    }
  std::vector<lens::inverse_result> results(points.size());
  std::vector<cv::Point2f> cv_results(points.size());
  double ours = 0, theirs = 0, worst = 0;
  size_t good = 0;
  for (auto _ : bm) {
    const auto t0 = clock_type::now();
    m.distort_points(points.data(), points.size(), results.data());
    const auto t1 = clock_type::now();
    cv::undistortPoints(cv_points, cv_results, cvl.K, cvl.dist, cv::noArray(), cvl.K);
    const auto t2 = clock_type::now();
    benchmark::DoNotOptimize(results.data());
    benchmark::DoNotOptimize(cv_results.data());
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  for (const lens::inverse_result &r : results) {
    good += r.ok;
    if (r.ok) worst = fmax(worst, r.residual);
  }
  const double n = double(bm.iterations()) * points.size();
  bm.counters["ours_ns_per_point"] = 1e9 * ours / n;
  bm.counters["opencv_ns_per_point"] = 1e9 * theirs / n;
  bm.counters["speedup"] = theirs / ours;
  bm.counters["max_residual_px"] = worst;
  bm.counters["converged_share"] = double(good) / points.size();
  cv::setNumThreads(-1);
}
BENCHMARK(BM_Ratio_RedistortOverOpenCV)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ratio_InverseOverOpenCV)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

// Every core: the map against the loop that only stores its planes.
void BM_Ratio_RedistortAllCoresOverStore(benchmark::State &bm) {
  const lens::lens_model m(bench_lens());
  planes p;
  double ours = 0, store = 0;
  for (auto _ : bm) {
    const auto t0 = clock_type::now();
    store_only(p, 0);
    const auto t1 = clock_type::now();
    redistort(m, p, 0);
    const auto t2 = clock_type::now();
    store += std::chrono::duration<double>(t1 - t0).count();
    ours += std::chrono::duration<double>(t2 - t1).count();
  }
  const double pixels = double(bm.iterations()) * map_width * map_height;
  bm.counters["threads"] = base::thread_count(0);
  bm.counters["map_ns_per_px"] = 1e9 * ours / pixels;
  bm.counters["store_ns_per_px"] = 1e9 * store / pixels;
  bm.counters["ratio"] = ours / store;
}
BENCHMARK(BM_Ratio_RedistortAllCoresOverStore)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The undistort map (the inverse at every pixel) from every core.
void BM_UndistortMap_AllCores(benchmark::State &bm) {
  const lens::lens_model m(bench_lens());
  planes p;
  for (auto _ : bm) {
    base::parallel_rows(0, map_height, [&](int begin, int end) {
      const size_t at = size_t(begin) * map_width;
      lens::st_map_rows(m, lens::direction::undistort, {}, begin, end, &p.s[at], &p.t[at],
                        &p.a[at]);
    });
    benchmark::DoNotOptimize(p.s.data());
  }
  bm.SetItemsProcessed(bm.iterations() * map_width * map_height);
}
BENCHMARK(BM_UndistortMap_AllCores)->Unit(benchmark::kMillisecond);

#ifdef QLB_HAVE_EXR
// What lensbend map does for one frame, end to end: the planes from every
// core, then the map file (files/st_map_file.h) written through the output
// writer, with OpenEXR's pool of threads compressing; the share of the time
// that is EXR (encoding, then writing and syncing the file) and the file's
// size. Arguments: the compression (its file
// format number), the frame's width and height, OpenEXR's threads (0: every
// core).
void BM_MapEndToEnd(benchmark::State &bm) {
  lens::description d = bench_lens();
  d.width = static_cast<int>(bm.range(1));
  d.height = static_cast<int>(bm.range(2));
  const lens::lens_model m(d);
  char path[] = "/tmp/lensbend-bench-XXXXXX.exr";
  const int fd = mkstemps(path, 4);
  if (fd < 0) {
    bm.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  files::st_map_file how;
  how.compression = static_cast<files::exr_compression>(bm.range(0));
  how.threads = static_cast<int>(bm.range(3));
  bm.SetLabel(std::string(files::name_of(how.compression)) + ", " + std::to_string(d.width) + "x" +
              std::to_string(d.height) +
              (how.threads ? ", EXR threads " + std::to_string(how.threads) : ""));
  double planes_seconds = 0, encode_seconds = 0, write_seconds = 0;
  for (auto _ : bm) {
    const auto t0 = clock_type::now();
    const lens::st_planes p = lens::st_map(m, lens::direction::redistort);
    const auto t1 = clock_type::now();
    // write_exr in its two steps: the file encoded in memory, then written
    // (a temporary file, synced to the disk, renamed over the target).
    const std::vector<unsigned char> bytes = files::exr_bytes(files::st_map_exr(p, d, how));
    const auto t2 = clock_type::now();
    files::output_file(path).write(bytes);
    const auto t3 = clock_type::now();
    planes_seconds += std::chrono::duration<double>(t1 - t0).count();
    encode_seconds += std::chrono::duration<double>(t2 - t1).count();
    write_seconds += std::chrono::duration<double>(t3 - t2).count();
  }
  const double exr_seconds = encode_seconds + write_seconds;
  FILE *file = fopen(path, "rb");
  if (file) {
    fseek(file, 0, SEEK_END);
    bm.counters["file_mb"] = ftell(file) / 1e6;
    fclose(file);
  }
  remove(path);
  bm.counters["seconds"] = (planes_seconds + exr_seconds) / bm.iterations();
  bm.counters["exr_share"] = exr_seconds / (planes_seconds + exr_seconds);
  bm.counters["planes_s"] = planes_seconds / bm.iterations();
  bm.counters["encode_s"] = encode_seconds / bm.iterations();
  bm.counters["write_s"] = write_seconds / bm.iterations();
}
void map_cases(benchmark::internal::Benchmark *b) {
  using files::exr_compression;
  for (const exr_compression c : {exr_compression::zip, exr_compression::zips, exr_compression::piz,
                                  exr_compression::rle, exr_compression::none})
    for (const auto &[w, h] : {std::pair<int, int>{4096, 2160}, {1920, 1080}})
      b->Args({static_cast<long>(c), w, h, 0});
  // OpenEXR's pool: one thread against every core.
  b->Args({static_cast<long>(exr_compression::zip), 4096, 2160, 1});
}
BENCHMARK(BM_MapEndToEnd)->Apply(map_cases)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace
}  // namespace bench
