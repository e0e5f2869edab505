// The fit: known lenses recovered from their own maps (both directions) and
// from noisy points with an outlier, the residual's figures against a hand
// count, and the readers' refusals.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "fit/fit_lens.h"
#include "fit/opencv_lens.h"
#include "fit/points_csv.h"
#include "fit/st_map_file.h"
#include "lens/lens_model.h"
#include "lens/st_map.h"
#include "tests/lens/lens_cases.h"

namespace {

using lens_test::make;

// The largest distance over a grid of the frame between where two lenses put
// a distorted point: how far apart they are as a user sees them.
double lens_distance(const lens::description &a, const lens::description &b) {
  const lens::lens_model la(a), lb(b);
  double worst = 0;
  // 21 by 21 points, both edges included: i = 20 lands exactly on a.width. The positions come from
  // a's frame alone, so the two lenses must describe frames of the same size for the distance to
  // mean anything.
  for (int j = 0; j <= 20; ++j)
    for (int i = 0; i <= 20; ++i) {
      const float x = static_cast<float>(a.width * i / 20.0),
                  y = static_cast<float>(a.height * j / 20.0);
      const lens::image_point p = la.undistort_point(x, y).undistorted,
                              q = lb.undistort_point(x, y).undistorted;
      worst = fmax(worst, hypot(p.x - q.x, p.y - q.y));
    }
  return worst;
}

// Keeps the frame and the rest of the camera from the lens given but clears the lens parameters
// and the centre offset, so a test can pass its true lens here without handing the solve its
// answer.
fit::fit_request request(const lens::description &frame, const std::string &solve) {
  fit::fit_request q;
  q.start = frame;
  q.start.params = lens::parameters{};
  q.start.cam.x_offset = q.start.cam.y_offset = 0;
  fit::parse_solved(solve, q.solve.solved);
  return q;
}

struct round_trip {
  const char *name;
  lens::description truth;
  const char *solve;
};

// The values the solve names start from the shader's defaults; the map holds
// s and t in single precision (2^-24 of the frame, 2e-5 px at this size),
// which is how far any value is determined.
TEST(Fit, MapsOfAKnownLensGiveItBack) {
  const round_trip cases[] = {
      {"barrel and quartic, offset centre",
       make(384, 216, {35, 36, {}, 0.6f, -0.4f}, {0.09f, 1, 0, 0, -0.015f}),
       "distortion,quartic,x_offset,y_offset"},
      {"pincushion", make(320, 240, {50, 24.89f, {}, 0, 0}, {-0.08f, 1, 0, 0, 0}),
       "distortion,quartic,x_offset,y_offset"},
      {"anamorphic, every value",
       make(384, 160, {40, 36, 2.39f, -0.5f, 0.3f}, {0.11f, 1.8f, 0.03f, -0.02f, 0.01f}),
       "distortion,quartic,curvature_x,curvature_y,squeeze,x_offset,y_offset"},
  };
  for (const round_trip &c : cases) {
    // Each lens is recovered twice, once from the map of each direction, since the two take
    // different ways through the fit.
    for (const lens::direction dir : {lens::direction::redistort, lens::direction::undistort}) {
      const bool redistort = dir == lens::direction::redistort;
      SCOPED_TRACE(std::string(c.name) + (redistort ? ", redistort map" : ", undistort map"));
      lens::st_planes planes = lens::st_map(lens::lens_model(c.truth), dir);
      // The first hundred pixels marked to leave out (A = 0), as another
      // package marks what its map does not hold.
      for (int i = 0; i < 100; ++i) planes.a[i] = 0;
      const fit::st_map_image map = fit::st_map_from_planes(
          planes.width, planes.height, planes.s.data(), planes.t.data(), planes.a.data());
      const fit::fit_request q = request(c.truth, c.solve);
      // A redistort map turns into samples without any lens, so one call of fit_samples does.
      // Samples of an undistort map depend on a lens, as undistort_samples shows by taking one, so
      // that solve is given the map itself.
      const fit::fit_result r = redistort ? fit::fit_samples(q, fit::redistort_samples(map))
                                          : fit::fit_undistort_map(q, map);
      // Compared by index with what values_of fills in, so the order here must be that of
      // fit::value_names. If value_count grows, the entries not listed here are zero and the new
      // value is compared with 0.
      const double v_truth[fit::value_count] = {
          c.truth.params.distortion,  c.truth.params.quartic, c.truth.params.curvature_x,
          c.truth.params.curvature_y, c.truth.params.squeeze, c.truth.cam.x_offset,
          c.truth.cam.y_offset};
      double v[fit::value_count];
      fit::values_of(r.lens, v);
      // The tolerance is absolute near zero and relative for larger values: about 2.2e-6 for a
      // distortion of 0.09, 5.6e-6 for a squeeze of 1.8.
      for (int i = 0; i < fit::value_count; ++i)
        EXPECT_NEAR(v[i], v_truth[i], 2e-6 * (1 + fabs(v_truth[i]))) << fit::value_names[i];
      EXPECT_LE(lens_distance(r.lens, c.truth), 1e-3);
      EXPECT_LE(r.frame_figures.max_px, 1e-3);
      // Every distorted pixel centre of a redistort map that is not left out
      // is a sample; an undistort map covers the centres its frame reaches.
      if (redistort) {
        EXPECT_EQ(r.frame_figures.samples, planes.s.size() - 100);
      }
      // How many centres an undistort map covers depends on the lens, so no exact count is asked
      // in that direction. The floor of one half keeps a close fit to a handful of samples from
      // passing.
      EXPECT_GT(r.frame_figures.samples, planes.s.size() / 2);
    }
  }
}

TEST(Fit, NoiseIsAveragedAndAnOutlierIsNotFollowed) {
  const lens::description truth =
      make(1280, 720, {35, 36, {}, 0.4f, 0.2f}, {0.07f, 1, 0, 0, -0.012f});
  const lens::lens_model exact(truth);
  // A fixed seed repeats the same points on each run with one standard library. The distributions
  // may be computed differently by another library, so the bounds below have to leave room for
  // other draws.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> across(0, 1);
  std::normal_distribution<double> noise(0, 0.25);
  std::vector<fit::sample> samples;
  for (int i = 0; i < 300; ++i) {
    const float x = static_cast<float>(across(random) * 1280),
                y = static_cast<float>(across(random) * 720);
    const lens::image_point u = exact.undistort_point(x, y).undistorted;
    // The noise goes on the undistorted side only; the distorted position stays exact. A braced
    // list is evaluated left to right, so ux takes its noise before uy and the sequence of draws
    // is fixed.
    samples.push_back({x, y, u.x + noise(random), u.y + noise(random)});
  }
  // The sample is moved by hypot(30, 20) = 36.06 px, about 144 times the noise's standard
  // deviation, on top of the noise it already has.
  samples[123].ux += 30;
  samples[123].uy -= 20;

  fit::fit_request q = request(truth, "distortion,quartic,x_offset,y_offset");
  // A scale of 1 px is four times the noise's deviation, so nearly all ordinary points lie within
  // it and the outlier far beyond. The second solve changes this one field, to 0 for plain least
  // squares, so any difference between the two lenses comes from it.
  q.solve.robust_scale_px = 1;
  const fit::fit_result robust = fit::fit_samples(q, samples);
  q.solve.robust_scale_px = 0;
  const fit::fit_result plain = fit::fit_samples(q, samples);
  // 300 points of 0.25 px noise pin the lens to a few hundredths of a pixel;
  // least squares follows the outlier several times further.
  EXPECT_LE(lens_distance(robust.lens, truth), 0.1);
  EXPECT_GT(lens_distance(plain.lens, truth), 2 * lens_distance(robust.lens, truth));
  // The report names the outlier as the largest residual.
  EXPECT_EQ(robust.frame_figures.max_at_x, samples[123].x);
  EXPECT_EQ(robust.frame_figures.max_at_y, samples[123].y);
  // Not exactly 36.06: the sample's own noise and the small error of the solved lens shift it,
  // which the half pixel allows for.
  EXPECT_NEAR(robust.frame_figures.max_px, hypot(30, 20), 0.5);
  // The robust solve plays the outlier down but does not drop it; the figures still count all the
  // samples.
  EXPECT_EQ(robust.frame_figures.samples, 300u);
}

TEST(Fit, FiguresAreTheResidualsCounted) {
  // Twenty samples missing the exact lens by 0.1, 0.2, ... 2.0 px, the
  // first ten in the left half of the frame.
  const lens::description d = make(200, 100, {35, 36, {}, 0, 0}, {0.05f, 1, 0, 0, 0});
  const lens::lens_model exact(d);
  std::vector<fit::sample> samples;
  for (int k = 1; k <= 20; ++k) {
    // The left ten lie at x = 5 to 50, the right ten at 149.5 to 190, so none is near the border
    // at 100 that the region below uses.
    const float x = k <= 10 ? 5.0f * k : 100.0f + 4.5f * k, y = 50.5f;
    const lens::image_point u = exact.undistort_point(x, y).undistorted;
    // Along x and y in turn, so that the vector's direction varies.
    samples.push_back(k % 2 ? fit::sample{x, y, u.x - 0.1 * k, u.y}
                            : fit::sample{x, y, u.x, u.y + 0.1 * k});
  }
  const fit::residual_figures all = fit::measure(exact, samples);
  double sum = 0;
  // The squares of 1 to 20 add up to 2870, so the sum is 28.7 and the RMS sqrt(1.435), about 1.198
  // px.
  for (int k = 1; k <= 20; ++k) sum += 0.01 * k * k;
  EXPECT_EQ(all.samples, 20u);
  EXPECT_NEAR(all.rms_px, sqrt(sum / 20), 1e-9);
  EXPECT_NEAR(all.max_px, 2.0, 1e-9);
  EXPECT_EQ(all.max_at_x, samples[19].x);
  EXPECT_NEAR(all.p95_px, 1.9, 1e-9);  // the 19th of 20

  const fit::region left{100, 100, 0, 0};
  const fit::residual_figures in = fit::measure(exact, samples, &left);
  // Samples k = 1 to 10 remain. The largest of their errors is 10 * 0.1 = 1 px, at index 9, where
  // x = 50.
  EXPECT_EQ(in.samples, 10u);
  EXPECT_NEAR(in.max_px, 1.0, 1e-9);
  EXPECT_EQ(in.max_at_x, samples[9].x);
}

TEST(Fit, RegionRestrictsTheSolve) {
  // A lens the model cannot follow everywhere (an OpenCV lens of k1, k2):
  // over a central region the fit is closer there than the frame's fit.
  fit::opencv_calibration c;
  c.fx = c.fy = 800;
  // OpenCV counts pixel centres at integers, so 319.5 and 179.5 are the exact middle of a 640x360
  // frame: 319.5 + 0.5 = 320. That is why the solves below can leave out the offsets.
  c.cx = 319.5;
  c.cy = 179.5;
  c.k[0] = -0.12;
  c.k[1] = 0.04;
  c.count = 5;
  c.width = 640;
  c.height = 360;
  const std::vector<fit::sample> samples = fit::opencv_samples(c);
  ASSERT_EQ(samples.size(), 640u * 360u);
  lens::description frame = make(640, 360, {28.8f, 36, {}, 0, 0}, {});
  fit::fit_request whole = request(frame, "distortion,quartic");
  // A copy, so the two requests differ in the region alone.
  fit::fit_request part = whole;
  part.has_region = true;
  // Centred in the frame: (640 - 320) / 2 = 160 and (360 - 180) / 2 = 90.
  part.area = fit::parse_region("320x180+160+90", 640, 360, "--region");
  const fit::fit_result a = fit::fit_samples(whole, samples);
  const fit::fit_result b = fit::fit_samples(part, samples);
  // Both lenses are judged over the same region. The frame's figures of the first fit would not
  // do, as they include the edges that the second fit ignores.
  EXPECT_LT(b.region_figures.max_px,
            fit::measure(lens::lens_model(a.lens), samples, &part.area).max_px);
  EXPECT_EQ(b.region_figures.samples, 320u * 180u);
  EXPECT_EQ(b.frame_figures.samples, samples.size());
  // The closer fit in the middle is paid for outside it, and the figures of the whole frame must
  // still show that.
  EXPECT_GT(b.frame_figures.max_px, b.region_figures.max_px);
}

TEST(Fit, OpenCvSamplesAreItsDistortionInverted) {
  fit::opencv_calibration c;
  c.fx = 900;
  c.fy = 905;
  c.cx = 330.2;
  c.cy = 170.7;
  // All twelve are non-zero, so the inversion has to cope with every term at once: radial,
  // tangential, rational and thin prism. The focal lengths differ as well, so swapping the axes
  // would show.
  const double k[12] = {-0.2,  0.05,  0.001, -0.0007, 0.01,   0.02,
                        0.001, 0.003, 0.001, -0.0005, 0.0008, 0.0002};
  for (int i = 0; i < 12; ++i) c.k[i] = k[i];
  c.count = 12;
  // The optical centre (330.2, 170.7) lies outside this small frame. Each pixel is therefore well
  // off the axis, with x / z from about -0.37 to -0.30 before inversion, and few pixels are enough
  // to exercise the distortion.
  c.width = 64;
  c.height = 36;
  const std::vector<fit::sample> samples = fit::opencv_samples(c);
  ASSERT_EQ(samples.size(), 64u * 36u);
  for (const fit::sample &s : samples) {
    // Back through OpenCV's distortion, the undistorted point lands on the
    // distorted pixel centre (OpenCV's centres at integers).
    double xd, yd;
    // Samples have pixel centres at halves, so 0.5 comes off before normalising and goes back on
    // after: a sample at x = 0.5 is OpenCV's column 0.
    fit::opencv_distort(c, (s.ux - 0.5 - c.cx) / c.fx, (s.uy - 0.5 - c.cy) / c.fy, &xd, &yd);
    EXPECT_NEAR(xd * c.fx + c.cx + 0.5, s.x, 1e-8);
    EXPECT_NEAR(yd * c.fy + c.cy + 0.5, s.y, 1e-8);
  }
}

// Every whole-frame step is the same, bit for bit, from one thread or many
// (and, under ThreadSanitizer, free of races).
TEST(Fit, ThreadsGiveTheSameSamplesAndFigures) {
  fit::opencv_calibration c;
  c.fx = c.fy = 400;
  c.cx = 159.5;
  c.cy = 89.5;
  c.k[0] = -0.15;
  c.k[1] = 0.03;
  c.count = 4;
  c.width = 320;
  c.height = 180;
  const std::vector<fit::sample> one = fit::opencv_samples(c, 1), many = fit::opencv_samples(c, 8);
  // The sizes must match before the bytes are compared, because memcmp reads as many bytes from
  // the second vector as the first one holds.
  ASSERT_EQ(one.size(), many.size());
  EXPECT_EQ(memcmp(one.data(), many.data(), one.size() * sizeof(fit::sample)), 0);

  const lens::description d = make(320, 180, {28.8f, 36, {}, 0.2f, -0.1f}, {0.05f, 1, 0, 0, 0});
  const lens::lens_model exact(d);
  // Exact equality is meant. Floating-point sums depend on the order of adding, so the RMS agrees
  // to the last bit only if the way the samples are grouped does not change with the number of
  // threads.
  const fit::residual_figures a = fit::measure(exact, one, nullptr, 1),
                              b = fit::measure(exact, one, nullptr, 8);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(a.rms_px, b.rms_px);
  EXPECT_EQ(a.max_px, b.max_px);
  EXPECT_EQ(a.p95_px, b.p95_px);
  EXPECT_EQ(a.max_at_x, b.max_at_x);
  EXPECT_EQ(a.max_at_y, b.max_at_y);

  const lens::st_planes planes = lens::st_map(exact, lens::direction::undistort);
  const fit::st_map_image map = fit::st_map_from_planes(
      planes.width, planes.height, planes.s.data(), planes.t.data(), planes.a.data());
  const std::vector<fit::sample> u1 = fit::undistort_samples(map, exact, 1),
                                 u8 = fit::undistort_samples(map, exact, 8);
  ASSERT_EQ(u1.size(), u8.size());
  EXPECT_EQ(memcmp(u1.data(), u8.data(), u1.size() * sizeof(fit::sample)), 0);
}

// The bad files below are made by replacing pieces of this text. If a piece is no longer found
// here, std::string::replace throws out_of_range, so edit the two together.
const char yaml_calibration[] =
    "%YAML:1.0\n---\nimage_width: 640\nimage_height: 360\ncamera_matrix: !!opencv-matrix\n"
    "   rows: 3\n   cols: 3\n   dt: d\n   data: [ 800., 0., 319.5, 0., 800., 179.5, 0., 0., 1. ]\n"
    "distortion_coefficients: !!opencv-matrix\n   rows: 1\n   cols: 5\n   dt: d\n"
    "   data: [ -0.1, 0.02, 0., 0., 0.003 ]\n";

TEST(Fit, OpenCvFilesReadAsOpenCvWritesThem) {
  const fit::opencv_calibration y = fit::read_opencv_calibration(yaml_calibration, "c.yml");
  EXPECT_EQ(y.width, 640);
  EXPECT_EQ(y.height, 360);
  EXPECT_EQ(y.fx, 800);
  EXPECT_EQ(y.cx, 319.5);
  EXPECT_EQ(y.count, 5);
  EXPECT_EQ(y.k[0], -0.1);
  EXPECT_EQ(y.k[4], 0.003);
  // The coefficients stand as a column of eight here and as a row of five in the YAML, so the
  // reader has to take either shape and count the values itself.
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<opencv_storage>\n<image_width>64</image_width>\n"
      "<image_height>48</image_height>\n<camera_matrix type_id=\"opencv-matrix\">\n"
      "  <rows>3</rows>\n  <cols>3</cols>\n  <dt>d</dt>\n  <data>\n"
      "    90. 0. 31.5 0. 91. 23.5 0. 0. 1.</data></camera_matrix>\n"
      "<distortion_coefficients type_id=\"opencv-matrix\">\n  <rows>8</rows>\n  <cols>1</cols>\n"
      "  <dt>d</dt>\n  <data>\n    -0.1 0.01 0. 0. 0. 0.2 0. 0.</data></distortion_coefficients>\n"
      "</opencv_storage>\n";
  const fit::opencv_calibration x = fit::read_opencv_calibration(xml, "c.xml");
  EXPECT_EQ(x.fy, 91);
  EXPECT_EQ(x.count, 8);
  EXPECT_EQ(x.k[5], 0.2);
}

// Passes only if f throws base::error with the given part in its message and no line break in it.
// An exception of another type is not caught here and fails the test that called.
void expect_error(const std::function<void()> &f, const std::string &part) {
  try {
    f();
    ADD_FAILURE() << "no error, expected one with '" << part << "'";
  } catch (const base::error &e) {
    EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
  }
}

TEST(Fit, BadOpenCvFilesAreNamed) {
  std::string y = yaml_calibration;
  // Works on a fresh copy each time, so the cases do not build on each other, and changes the
  // first match only. The second pair is for the case that needs two edits, where cols and the
  // data must both drop to three values.
  auto replaced = [&](const std::string &from, const std::string &to, const std::string &from2 = "",
                      const std::string &to2 = "") {
    std::string t = y;
    t.replace(t.find(from), from.size(), to);
    if (!from2.empty()) t.replace(t.find(from2), from2.size(), to2);
    return t;
  };
  const std::pair<std::string, const char *> cases[] = {
      {"", "not an OpenCV calibration"},
      {"%YAML:1.0\n---\nimage_width: [", "OpenCV cannot read it"},
      {replaced("camera_matrix", "camera"), "no camera_matrix"},
      {replaced("image_height: 360\n", ""), "no image_height"},
      {replaced("cols: 5", "cols: 3", "-0.1, 0.02, 0., 0., 0.003", "-0.1, 0.02, 0."),
       "4, 5, 8, 12 or 14 values"},
      {replaced("800., 0., 319.5", "800., 2., 319.5"), "no skew"},
      {replaced("0., 800., 179.5", "0., -800., 179.5"), "fx and fy must be above 0"},
      {replaced("image_width: 640", "image_width: 0"), "1 to 16384"},
      {replaced("image_width: 640", "image_width: 6.5"), "must be integers"},
      {replaced("-0.1, 0.02", ".nan, 0.02"), "not finite"},
  };
  for (const auto &c : cases)
    expect_error([&] { fit::read_opencv_calibration(c.first, "c.yml"); }, c.second);
}

TEST(Fit, PointsTablesReadInBothOrigins) {
  // One text gathers what the reader must accept: a comment, CRLF and LF line ends, a blank line,
  // columns out of order, a space before a name, a hexadecimal number (0x1p-1 is 0.5) and an
  // exponent.
  const std::string text =
      "# from a tracker\r\nundistorted_y, undistorted_x,distorted_x,distorted_y\r\n\r\n"
      "10.25,20.5,30,40\r\n0x1p-1,1e2,7,8\n";
  const std::vector<fit::sample> b =
      fit::read_points_csv(text, "p.csv", 100, fit::points_origin::bottom_left);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].x, 30);
  EXPECT_EQ(b[0].y, 60);  // 100 - 40
  EXPECT_EQ(b[0].ux, 20.5);
  EXPECT_EQ(b[0].uy, 89.75);
  EXPECT_EQ(b[1].uy, 99.5);
  // From the top left, y is not flipped but coordinates move by half a pixel, from centres at
  // integers to centres at halves: 30 becomes 30.5 and 10.25 becomes 10.75. From the bottom left
  // there is no such shift: 100 - 10.25 = 89.75.
  const std::vector<fit::sample> t =
      fit::read_points_csv(text, "p.csv", 100, fit::points_origin::top_left);
  EXPECT_EQ(t[0].x, 30.5);
  EXPECT_EQ(t[0].y, 40.5);
  EXPECT_EQ(t[0].uy, 10.75);
}

TEST(Fit, BadPointsTablesAreNamedAtTheirLine) {
  const std::string h = "distorted_x,distorted_y,undistorted_x,undistorted_y\n";
  const std::pair<std::string, const char *> cases[] = {
      {"", "p.csv: no header"},
      {"# only a comment\n", "p.csv: no header"},
      {h, "p.csv: no points after the header"},
      {"distorted_x,distorted_y,undistorted_x\n", "p.csv:1: no 'undistorted_y' column"},
      {"distorted_x,distorted_y,undistorted_x,undistorted_y,weight\n", "unknown column 'weight'"},
      {"distorted_x,distorted_x,undistorted_x,undistorted_y\n", "column 'distorted_x' twice"},
      {h + "1,2,3\n", "p.csv:2: 3 values, the header names 4"},
      {h + "1,2,3,x\n", "p.csv:2: undistorted_y: expected a finite number, found 'x'"},
      {h + "1,2,,4\n", "undistorted_x: expected a finite number, found ''"},
      {h + "1,nan,3,4\n", "distorted_y: expected a finite number"},
      {h + "1,2,3,1e400\n", "undistorted_y: expected a finite number"},
      {h + "1,2,3,4\n1,2,3,4 5\n", "p.csv:3: undistorted_y"},
      {h + "1,2,3e9,4\n", "lies beyond any frame"},
  };
  for (const auto &c : cases)
    expect_error(
        [&] { fit::read_points_csv(c.first, "p.csv", 100, fit::points_origin::bottom_left); },
        c.second);
}

TEST(Fit, BadRegionsAndSolvesAreNamed) {
  const fit::region r = fit::parse_region("100x50+10+20", 640, 360, "--region");
  EXPECT_EQ(r.width, 100);
  EXPECT_EQ(r.height, 50);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 20);
  // The last two miss by a single pixel: 41 + 600 = 641 in a width of 640, and 311 + 50 = 361 in a
  // height of 360.
  const std::pair<const char *, const char *> regions[] = {
      {"100x50", "expected WxH+X+Y"},    {"100+50x2+3", "expected WxH+X+Y"},
      {"0x50+1+1", "--region width"},    {"100x50+-1+0", "--region X"},
      {"600x50+41+0", "reaches beyond"}, {"100x50+0+311", "reaches beyond"},
  };
  for (const auto &c : regions)
    expect_error([&] { fit::parse_region(c.first, 640, 360, "--region"); }, c.second);
  // Left without values on purpose of the check below: distortion can be relied on to read false
  // only because parse_solved writes the flags it is not asked for too.
  bool solved[fit::value_count];
  fit::parse_solved("squeeze,y_offset", solved);
  EXPECT_TRUE(solved[fit::squeeze] && solved[fit::y_offset] && !solved[fit::distortion]);
  // The focal is an unknown that calibrate can solve, but it is not among the values of this fit.
  expect_error([&] { fit::parse_solved("distortion,focal", solved); }, "unknown value 'focal'");
  expect_error([&] { fit::parse_solved("quartic,quartic", solved); }, "quartic named twice");
  expect_error([&] { fit::parse_solved("", solved); }, "unknown value ''");
  // Too few samples for what is solved.
  const lens::description d = make(64, 36, {35, 36, {}, 0, 0}, {});
  // Three points give six equations for two values, so the arithmetic alone would not stop this
  // solve; the reader of the samples must be told by an error.
  const std::vector<fit::sample> three = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  expect_error([&] { fit::fit_samples(request(d, "distortion,quartic"), three); },
               "too few samples to solve 2 values: 3");
}

}  // namespace
