// calibrate's solve on lens-grid views made in the test: the corners an
// ideal detector finds, the same with noise and a wrong corner, and photos
// bent through the lens whose corners OpenCV finds; each must give back the
// lens over the whole frame, and the figures reported must be the ones the
// library's exact lens gives.
#include "fit/calibrate.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <math.h>

#include <opencv2/calib3d.hpp>
#include <random>

#include "base/error.h"
#include "fit/grid_images.h"
#include "tests/fit/grid_views.h"
#include "tests/support/files.h"

namespace {

using fit::grid_size;
using fit::grid_view;

lens::description test_lens() {
  lens::description d;
  d.width = 640;
  d.height = 360;
  d.params.distortion = 0.08f;
  d.params.quartic = -0.01f;
  d.cam.x_offset = 0.3f;
  d.cam.y_offset = -0.2f;
  return d;
}

// The largest distance over the frame (every 4th pixel centre and the
// corners) between the undistorted points two lenses give.
double frame_difference(const lens::description &a, const lens::description &b) {
  const lens::lens_model la(a), lb(b);
  double worst = 0;
  for (int y = 0; y <= a.height; y += 4)
    for (int x = 0; x <= a.width; x += 4) {
      const float px = std::min(x + 0.5f, a.width - 0.5f), py = std::min(y + 0.5f, a.height - 0.5f);
      const lens::image_point p = la.undistort_point(px, py).undistorted;
      const lens::image_point q = lb.undistort_point(px, py).undistorted;
      worst = std::max(worst, std::hypot(p.x - q.x, p.y - q.y));
    }
  return worst;
}

// The same inside the corners' hull only, where the corners tell the lens.
double hull_difference(const lens::description &a, const lens::description &b,
                       const std::vector<lens::image_point> &hull) {
  const lens::lens_model la(a), lb(b);
  double worst = 0;
  for (int y = 0; y < a.height; y += 4)
    for (int x = 0; x < a.width; x += 4) {
      const float px = x + 0.5f, py = y + 0.5f;
      bool inside = true;
      for (size_t k = 0; k < hull.size() && inside; ++k) {
        const lens::image_point &p = hull[k], &q = hull[(k + 1) % hull.size()];
        inside = (q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x) >= 0;
      }
      if (!inside) continue;
      const lens::image_point p = la.undistort_point(px, py).undistorted;
      const lens::image_point q = lb.undistort_point(px, py).undistorted;
      worst = std::max(worst, std::hypot(p.x - q.x, p.y - q.y));
    }
  return worst;
}

// The problem's start: the true camera with no lens, or with the true focal
// moved when it is to be solved.
fit::calibration_problem problem_of(const lens::description &truth, grid_size grid,
                                    std::vector<grid_view> views, const std::string &solve) {
  fit::calibration_problem p;
  p.start = truth;
  p.start.params = lens::parameters{};
  p.start.cam.x_offset = p.start.cam.y_offset = 0;
  p.grid = grid;
  p.views = std::move(views);
  p.solve = fit::parse_calibration_unknowns(solve);
  if (p.solve.focal) p.start.cam.focal = 28;
  return p;
}

std::vector<grid_view> ideal_views(const lens::lens_model &lens, grid_size grid, int n) {
  std::vector<grid_view> views;
  const std::vector<grid_test::grid_pose> poses = grid_test::spread_poses(lens, n, grid);
  for (size_t k = 0; k < poses.size(); ++k)
    views.push_back(grid_test::ideal_corners(lens, poses[k], grid, "view" + std::to_string(k)));
  return views;
}

// The figures, recomputed here from the solved lens and nothing of the
// solve's own: the reprojected corners of a view, mapped to the undistorted
// image by the exact lens, must lie on one plane's image (a homography of the
// board, fitted by OpenCV) and the errors be their distances to the corners
// seen.
void expect_figures_honest(const fit::calibration &c) {
  const lens::lens_model lens(c.lens);
  double sum = 0, worst = 0;
  for (size_t v = 0; v < c.views.size(); ++v) {
    std::vector<cv::Point2d> board, undistorted;
    for (const fit::corner_residual &r : c.residuals) {
      if (r.view != v) continue;
      const lens::image_point u = lens.undistort_point_double(r.reprojected);
      board.emplace_back(r.i, r.j);
      undistorted.emplace_back(u.x, u.y);
      const double e = std::hypot(r.reprojected.x - r.seen.x, r.reprojected.y - r.seen.y);
      sum += e * e;
      worst = std::max(worst, e);
    }
    ASSERT_EQ(static_cast<int>(board.size()), c.views[v].corners);
    const cv::Mat H = cv::findHomography(board, undistorted, 0);
    std::vector<cv::Point2d> mapped;
    cv::perspectiveTransform(board, mapped, H);
    for (size_t k = 0; k < mapped.size(); ++k)
      EXPECT_LT(cv::norm(mapped[k] - undistorted[k]), 1e-3) << c.views[v].image << " corner " << k;
  }
  EXPECT_NEAR(c.rms_px, std::sqrt(sum / c.residuals.size()), 1e-12);
  EXPECT_EQ(c.max_px, worst);
}

TEST(Calibrate, IdealCornersGiveTheLensBack) {
  const struct {
    const char *solve;
    int views;
  } cases[] = {
      {"distortion,quartic,x_offset,y_offset", 1},
      {"distortion,quartic,x_offset,y_offset", 9},
      {"distortion,quartic,x_offset,y_offset,focal", 9},
  };
  const lens::description truth = test_lens();
  const lens::lens_model lens(truth);
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.solve) + ", " + std::to_string(k.views) + " views");
    // A lens grid that fills the frame alone, or a smaller one seen from
    // several sides.
    const grid_size grid = k.views == 1 ? grid_size{15, 8} : grid_size{12, 7};
    const fit::calibration c =
        fit::calibrate(problem_of(truth, grid, ideal_views(lens, grid, k.views), k.solve));
    EXPECT_LT(frame_difference(c.lens, truth), 0.01);
    EXPECT_LT(c.rms_px, 1e-3);
    EXPECT_NEAR(c.lens.cam.focal, truth.cam.focal, 0.01);
    expect_figures_honest(c);
  }
}

void write_grey(const std::string &path, int width, int height,
                const std::vector<unsigned char> &grey, OIIO::TypeDesc type) {
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out) << path;
  ASSERT_TRUE(out->open(path, OIIO::ImageSpec(width, height, 1, type)));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, grey.data()));
  out->close();
}

// Photos bent through the lens, in several formats: OpenCV finds the corners
// and the solve gives back the lens to a small fraction of a pixel.
TEST(Calibrate, PhotosOfAGridGiveTheLensBack) {
  const grid_size grid{12, 7};
  const lens::description truth = test_lens();
  const lens::lens_model lens(truth);
  const std::vector<grid_test::grid_pose> poses = grid_test::spread_poses(lens, 5, grid);
  const char *const names[] = {"a.png", "b.exr", "c.tif", "d.png", "e.jpg"};
  test_support::scratch_dir dir;
  std::vector<grid_view> views;
  double worst_corner = 0;
  for (size_t k = 0; k < poses.size(); ++k) {
    const std::string path = dir.file(names[k]);
    write_grey(path, truth.width, truth.height, grid_test::grid_picture(lens, poses[k], grid),
               k == 1 ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT8);
    const fit::grid_photo photo = fit::find_grid_corners(path, grid);
    EXPECT_EQ(photo.width, truth.width);
    EXPECT_EQ(photo.height, truth.height);
    // The detector may number the board from either end; the ideal corner
    // nearest each found one is its own.
    const grid_view ideal = grid_test::ideal_corners(lens, poses[k], grid, "");
    for (const fit::board_corner &c : photo.view.corners) {
      double nearest = INFINITY;
      for (const fit::board_corner &e : ideal.corners)
        nearest = std::min(nearest, std::hypot(c.x - e.x, c.y - e.y));
      worst_corner = std::max(worst_corner, nearest);
    }
    views.push_back(photo.view);
  }
  EXPECT_LT(worst_corner, 0.3);
  const fit::calibration c =
      fit::calibrate(problem_of(truth, grid, views, "distortion,quartic,x_offset,y_offset"));
  EXPECT_LT(hull_difference(c.lens, truth, c.hull), 0.05);
  EXPECT_LT(frame_difference(c.lens, truth), 0.1);
  EXPECT_LT(c.rms_px, 0.15);
  expect_figures_honest(c);
  ASSERT_EQ(c.views.size(), 5u);
  EXPECT_EQ(c.views[1].image, dir.file("b.exr"));
  EXPECT_EQ(c.views[1].corners, 12 * 7);
}

// Detector noise on every corner and one corner wildly wrong: the robust
// solve keeps the lens, and the warning names the wrong corner.
TEST(Calibrate, NoiseAndAWrongCorner) {
  const grid_size grid{12, 7};
  const lens::description truth = test_lens();
  const lens::lens_model lens(truth);
  std::vector<grid_view> views = ideal_views(lens, grid, 9);
  std::mt19937 random(19);
  std::normal_distribution<double> noise(0, 0.05);
  for (grid_view &v : views)
    for (fit::board_corner &c : v.corners) c.x += noise(random), c.y += noise(random);
  const std::string solve = "distortion,quartic,x_offset,y_offset,focal";
  const fit::calibration clean = fit::calibrate(problem_of(truth, grid, views, solve));
  views[2].corners[17].x += 12;
  views[2].corners[17].y -= 7;
  const fit::calibration c = fit::calibrate(problem_of(truth, grid, views, solve));

  EXPECT_LT(hull_difference(c.lens, truth, c.hull), 0.15);
  EXPECT_LT(frame_difference(c.lens, truth), 0.35);
  // The wrong corner moves the lens far less than the noise does.
  EXPECT_LT(frame_difference(c.lens, clean.lens), 0.05);
  EXPECT_NEAR(c.lens.cam.focal, 35, 0.1);
  EXPECT_NEAR(c.max_px, std::hypot(12, 7), 0.5);
  EXPECT_EQ(c.worst.view, 2u);
  EXPECT_EQ(c.worst.i, views[2].corners[17].i);
  EXPECT_EQ(c.worst.j, views[2].corners[17].j);
  // Its view stands out, and the corner is named.
  bool view_named = false, corner_named = false;
  for (const std::string &w : c.warnings) {
    view_named = view_named || w.find("view 'view2' has an RMS error") != std::string::npos;
    corner_named = corner_named || w.find("corner i 5, j 1 of view 'view2'") != std::string::npos;
  }
  EXPECT_TRUE(view_named);
  EXPECT_TRUE(corner_named);
  EXPECT_TRUE(clean.warnings.empty() ||
              clean.warnings[0].find("do not reach") != std::string::npos);
  expect_figures_honest(c);
}

}  // namespace
