// calibrate's solve against OpenCV's calibrateCamera on the same corners, in
// one run: twelve views of a 12x7 grid at 1920x1080, with 0.1 px of detector
// noise, made by OpenCV's own projection, bent either by this model's lens
// (its exact inverse) or by an OpenCV lens (k1, k2, with a principal point
// off the centre or on it). Ours solves distortion, quartic, the distortion centre and the
// focal; OpenCV its radial terms k1 and k2, the principal point and the
// focal (one for both axes, no tangential terms, k3 held at 0). Both report
// the RMS reprojection error in pixels of the distorted image over every
// corner: ours from the exact single-precision lens, OpenCV's its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <opencv2/calib3d.hpp>
#include <random>
#include <vector>

#include "fit/calibrate.h"
#include "lens/lens_model.h"

namespace bench {
namespace {

constexpr int width = 1920, height = 1080;
constexpr int cols = 12, rows = 7;

cv::Matx33d pinhole(double fx, double cx, double cy) {
  return cv::Matx33d(fx, 0, cx, 0, fx, cy, 0, 0, 1);
}

std::vector<cv::Point3f> board() {
  std::vector<cv::Point3f> b;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) b.emplace_back(static_cast<float>(i), static_cast<float>(j), 0);
  return b;
}

// The views' poses: tilted every way, the board about half the frame wide and
// moved about it.
struct pose {
  cv::Vec3d r, t;
};
std::vector<pose> poses() {
  std::vector<pose> p;
  const double tilts[12][3] = {{0, 0, 0},         {0, 0.5, 0.05},    {0, -0.5, -0.05},
                               {0.45, 0, 0.02},   {-0.45, 0, -0.02}, {0.35, 0.35, 0.1},
                               {-0.35, -0.35, 0}, {0.3, -0.3, -0.1}, {-0.3, 0.3, 0.05},
                               {0.1, 0.2, 0.3},   {-0.2, 0.1, -0.3}, {0.25, 0, 0.5}};
  const double shifts[12][2] = {{0, 0},     {-4, 0},   {4, 0},    {0, -2.5}, {0, 2.5}, {3.5, 2},
                                {-3.5, -2}, {-3.5, 2}, {3.5, -2}, {-2, -1},  {2, 1},   {0, 0}};
  for (int k = 0; k < 12; ++k)
    p.push_back({cv::Vec3d(tilts[k][0], tilts[k][1], tilts[k][2]),
                 cv::Vec3d(-5.5 + shifts[k][0], -3 + shifts[k][1], 17)});
  return p;
}

struct corner_set {
  std::vector<std::vector<cv::Point2f>> opencv;  // OpenCV's pixels: centres at integers
  std::vector<fit::grid_view> ours;              // ours: centres at i + 0.5
};

// Arg 0: this model's lens; 1, 2: an OpenCV lens.
corner_set corners(int which) {
  const double fx = 35.0 / 36.0 * width;
  lens::description d;
  d.width = width;
  d.height = height;
  d.params.distortion = 0.08f;
  d.params.quartic = -0.01f;
  d.cam.x_offset = 0.3f;
  d.cam.y_offset = -0.2f;
  const lens::lens_model ours(d);
  const cv::Matx33d K_ours = pinhole(fx, width / 2.0 - 0.5, height / 2.0 - 0.5);
  // The OpenCV lens's principal point off the centre (arg 1) or on it (2):
  // this model's camera has its image centred on the film, and only its
  // distortion centre moves.
  const cv::Matx33d K_cv = which == 2 ? pinhole(fx, width / 2.0 - 0.5, height / 2.0 - 0.5)
                                      : pinhole(fx, width / 2.0 + 14, height / 2.0 - 9);
  const std::vector<double> k_cv = {-0.12, 0.03, 0, 0, 0};
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0, 0.1);
  corner_set c;
  size_t v = 0;
  for (pose p : poses()) {
    // Moved back until the whole board is inside the frame.
    std::vector<cv::Point2f> seen;
    for (bool inside = false; !inside; p.t[2] *= 1.05) {
      seen.clear();
      if (which == 0) {
        std::vector<cv::Point2f> undistorted;
        cv::projectPoints(board(), p.r, p.t, K_ours, cv::noArray(), undistorted);
        for (const cv::Point2f &u : undistorted) {
          const lens::inverse_result r = ours.distort_point({u.x + 0.5, u.y + 0.5});
          seen.emplace_back(static_cast<float>(r.ok ? r.distorted.x - 0.5 : -1),
                            static_cast<float>(r.distorted.y - 0.5));
        }
      } else {
        cv::projectPoints(board(), p.r, p.t, K_cv, k_cv, seen);
      }
      inside = std::all_of(seen.begin(), seen.end(), [](const cv::Point2f &q) {
        return q.x > 8 && q.x < width - 8 && q.y > 8 && q.y < height - 8;
      });
    }
    fit::grid_view view{"view" + std::to_string(v++), {}};
    for (size_t k = 0; k < seen.size(); ++k) {
      seen[k].x += static_cast<float>(noise(random));
      seen[k].y += static_cast<float>(noise(random));
      view.corners.push_back({static_cast<int>(k % cols), static_cast<int>(k / cols),
                              seen[k].x + 0.5, seen[k].y + 0.5});
    }
    c.opencv.push_back(seen);
    c.ours.push_back(view);
  }
  return c;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Both solves in turn on the same corners, each timed per round; the
// medians are compared, with the figures of the last round.
void BM_Ratio_CalibrateOverOpenCV(benchmark::State &state) {
  const corner_set c = corners(static_cast<int>(state.range(0)));
  fit::calibration_problem p;
  p.start.width = width;
  p.start.height = height;
  p.start.cam.focal = 28;  // started away from the truth, as OpenCV starts from none
  p.grid = {cols, rows};
  p.views = c.ours;
  p.solve = fit::parse_calibration_unknowns("distortion,quartic,x_offset,y_offset,focal");
  const std::vector<std::vector<cv::Point3f>> objects(c.opencv.size(), board());
  std::vector<double> ours_s, opencv_s;
  double ours_rms = 0, opencv_rms = 0, iterations = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    const fit::calibration r = fit::calibrate(p);
    ours_s.push_back(seconds_since(t));
    ours_rms = r.rms_px;
    iterations = r.iterations;
    t = std::chrono::steady_clock::now();
    cv::Mat K = cv::Mat::eye(3, 3, CV_64F), k;
    std::vector<cv::Mat> rv, tv;
    opencv_rms = cv::calibrateCamera(
        objects, c.opencv, cv::Size(width, height), K, k, rv, tv,
        cv::CALIB_FIX_ASPECT_RATIO | cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_K3);
    opencv_s.push_back(seconds_since(t));
    benchmark::DoNotOptimize(opencv_rms);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double ours = median(ours_s), theirs = median(opencv_s);
  state.counters["ours_ms"] = 1e3 * ours;
  state.counters["opencv_ms"] = 1e3 * theirs;
  state.counters["ratio"] = ours / theirs;
  state.counters["ours_rms_px"] = ours_rms;
  state.counters["opencv_rms_px"] = opencv_rms;
  state.counters["iterations"] = iterations;
  state.counters["corners"] = static_cast<double>(cols * rows * c.ours.size());
}
BENCHMARK(BM_Ratio_CalibrateOverOpenCV)
    ->ArgName("opencv_lens")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

}  // namespace
}  // namespace bench
