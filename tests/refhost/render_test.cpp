// Renders of the chart through the real module: grid lines land where the
// model puts them, --split shows both halves, and renders are exactly
// repeatable.
#include <gtest/gtest.h>
#include <math.h>

#include "refhost/chart.h"
#include "refhost/session.h"
#include "refhost/trace.h"
#include "tests/refhost/render_fixture.h"
#include "tests/refhost/run_tool.h"

namespace refhost_test {
namespace {

using refhost::rgb_image;

bool dark(const rgb_image &im, int x, int y) {
  const uint8_t *p = &im.pixels[(static_cast<size_t>(y) * im.width + x) * 3];
  return p[0] < 80 && p[1] < 80 && p[2] < 80;
}

// Centres of the dark runs along the middle row (horizontal) or column.
std::vector<double> dark_run_centres(const rgb_image &im, bool along_row) {
  const int n = along_row ? im.width : im.height;
  std::vector<double> centres;
  int start = -1;
  for (int i = 0; i <= n; ++i) {
    const bool d = i < n && (along_row ? dark(im, i, im.height / 2) : dark(im, im.width / 2, i));
    if (d && start < 0) start = i;
    if (!d && start >= 0) {
      centres.push_back(0.5 * (start + i - 1));
      start = -1;
    }
  }
  return centres;
}

struct grid_case {
  const char *name;
  float k, s, q;
};

// Along the middle row v = 0, so a point u on the film sees the chart at
// u (1 + (k u^2 + q u^4) / s); along the middle column, v (1 + k v^2 + q v^4).
// Solved for the film point of each bold line in double, by Newton steps.
double film_point_of(double target, double k, double q, double s) {
  double u = target;
  for (int i = 0; i < 50; ++i) {
    const double f = u * (1 + (k * u * u + q * u * u * u * u) / s) - target;
    const double df = 1 + (3 * k * u * u + 5 * q * u * u * u * u) / s;
    u -= f / df;
  }
  return u;
}

TEST(Render, BoldGridLinesLandWhereTheModelPutsThem) {
  const int W = 321, H = 181;  // odd: a middle row and column through the axis
  const double A = 36, R = static_cast<double>(W) / H, Hf = A / R;
  const double D = 0.5 * sqrt(A * A + Hf * Hf);
  const double cell_mm = 0.5 * Hf / 4;  // film distance between bold lines
  const grid_case cases[] = {{"straight", 0, 1, 0},
                             {"barrel", 0.12f, 1, 0},
                             {"pincushion", -0.07f, 1, 0},
                             {"squeezed", 0.12f, 2, 0},
                             {"quartic", 0.05f, 1, 0.08f}};
  for (const grid_case &c : cases) {
    SCOPED_TRACE(c.name);
    render_request o = render_options(W, H);
    o.params = {{"distortion", std::to_string(c.k)},
                {"squeeze", std::to_string(c.s)},
                {"quartic", std::to_string(c.q)}};
    const rgb_image im = render(o);
    for (bool along_row : {true, false}) {
      SCOPED_TRACE(along_row ? "middle row" : "middle column");
      const std::vector<double> runs = dark_run_centres(im, along_row);
      const double half_mm = along_row ? A / 2 : Hf / 2;
      const int pixels = along_row ? W : H;
      const double s = along_row ? c.s : 1;
      for (int line = 1; line * cell_mm < half_mm - cell_mm / 4; ++line) {
        for (int side : {-1, 1}) {
          const double film_mm = film_point_of(side * line * cell_mm / D, c.k, c.q, s) * D;
          // Film position to pixel index; the vertical axis points down.
          const double t = film_mm / (2 * half_mm);
          const double pixel = (along_row ? 0.5 + t : 0.5 - t) * pixels - 0.5;
          if (pixel < 2 || pixel > pixels - 3) continue;
          double nearest = 1e9;
          for (double r : runs) nearest = fabs(r - pixel) < fabs(nearest) ? r - pixel : nearest;
          EXPECT_LE(fabs(nearest), 1.0) << "line " << side * line << " expected at pixel " << pixel;
        }
      }
    }
  }
}

TEST(Render, SplitIsLensOnTheLeftStraightOnTheRight) {
  for (int samples : {1, 4}) {
    SCOPED_TRACE(samples);
    render_request o = render_options(320, 180);
    o.samples = samples;
    o.params = {{"distortion", "0.15"}};
    const rgb_image bent = render(o);
    o.split = true;
    const rgb_image split = render(o);
    o.split = false;
    o.params.push_back({"enable", "off"});
    const rgb_image straight = render(o);

    int left_bent_vs_straight = 0;
    for (int y = 0; y < 180; ++y) {
      for (int x = 0; x < 320; ++x) {
        const size_t i = (static_cast<size_t>(y) * 320 + x) * 3;
        const rgb_image &expected = x < 160 ? bent : straight;
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(split.pixels[i + ch], expected.pixels[i + ch]) << "pixel " << x << "," << y;
        if (x < 160) left_bent_vs_straight += bent.pixels[i] != straight.pixels[i];
      }
    }
    EXPECT_GT(left_bent_vs_straight, 1000) << "the lens must visibly change the left half";
  }
}

TEST(Render, SameBytesWhateverTheThreadsAndTheCameraTurn) {
  render_request o = render_options(200, 120);
  o.samples = 3;
  o.params = {{"distortion", "0.1"}, {"curvature_x", "0.05"}};
  o.threads = 1;
  const rgb_image one = render(o);
  o.threads = 7;
  EXPECT_EQ(render(o).pixels, one.pixels);

  // Internal space turned: the host's conversions and the module's use of
  // them cancel up to rounding, which may flip a few edge pixels.
  o.rotate_degrees = 35;
  const rgb_image turned = render(o);
  size_t differing = 0;
  for (size_t i = 0; i < one.pixels.size(); ++i)
    differing += abs(one.pixels[i] - turned.pixels[i]) > 8;
  EXPECT_LT(differing, one.pixels.size() / 200);
}

TEST(Render, CommandWritesThePngItRendered) {
  scratch_dir dir;
  const std::vector<std::string> lens = {"--width",   "96", "--height",     "54",
                                         "--samples", "2",  "--distortion", "0x1.99999ap-4",
                                         "--split"};
  std::vector<std::string> args = {"render", "-o", dir.file("a.png"), "--threads", "1"};
  args.insert(args.end(), lens.begin(), lens.end());
  const tool_run run = run_lensbend(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(line_count(run.out), 1);
  // The lens values as the shader reads them, the thread count in words.
  for (const char *part : {"96x54",
                           "distortion 0.1, squeeze 1, curvature_x 0, curvature_y 0, "
                           "quartic 0, enable split",
                           "10368 rays", "1 thread,", " s,", "Mrays/s"})
    EXPECT_NE(run.out.find(part), std::string::npos) << part << " in " << run.out;

  args = {"render", "-o", dir.file("b.png"), "--threads", "5"};
  args.insert(args.end(), lens.begin(), lens.end());
  const tool_run five = run_lensbend(args);
  ASSERT_EQ(five.status, 0);
  EXPECT_NE(five.out.find(", 5 threads,"), std::string::npos) << five.out;
  EXPECT_EQ(read_file(dir.file("a.png")), read_file(dir.file("b.png")));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.png", "b.png"}));  // no temporaries

  render_request o = render_options(96, 54);
  o.samples = 2;
  o.split = true;
  o.params = {{"distortion", "0x1.99999ap-4"}};
  const rgb_image written = read_png(dir.file("a.png"));
  EXPECT_EQ(written.width, 96);
  EXPECT_EQ(written.height, 54);
  EXPECT_EQ(written.pixels, render(o).pixels);
}

// A caller asking the library for 0 threads gets one, never a read of a
// context that was not made.
// Progress is for a person at a terminal: redrawn in place on standard error
// while rows are rendered, erased before the summary; never in a pipe (every
// other run here has standard error in a file and must find it empty), and
// not with -q.
TEST(Render, ProgressOnlyOnATerminal) {
  scratch_dir dir;
  // Long enough on one thread for the meter to be redrawn with a rate.
  const std::vector<std::string> args = {"render",    "-o", dir.file("p.png"), "--threads", "1",
                                         "--samples", "2"};
  const tool_run shown = run_lensbend_on_terminal(args);
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err.rfind("\rlensbend: 0/1080 rows", 0), 0u) << shown.err;
  EXPECT_NE(shown.err.find(" rows/s, "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find(" s left"), std::string::npos) << shown.err;
  EXPECT_EQ(shown.err.find('\n'), std::string::npos) << "progress must stay on one line";
  // Ends on a blanked line: the last thing drawn is spaces, then a return.
  const size_t last_return = shown.err.rfind('\r', shown.err.size() - 2);
  ASSERT_NE(last_return, std::string::npos);
  EXPECT_EQ(shown.err.find_first_not_of(' ', last_return + 1), shown.err.size() - 1) << shown.err;
  EXPECT_EQ(shown.err.back(), '\r');
  EXPECT_EQ(line_count(shown.out), 1);

  const tool_run quiet = run_lensbend_on_terminal(
      {"render", "-q", "-o", dir.file("q.png"), "--width", "64", "--height", "32"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");  // no summary either
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"p.png", "q.png"}));

  const tool_run piped =
      run_lensbend({"render", "-o", dir.file("r.png"), "--width", "64", "--height", "32"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(line_count(piped.out), 1);
}

TEST(Render, NoThreadsAskedMeansEveryCore) {
  render_request o = render_options(64, 36);
  o.params = {{"distortion", "0.1"}};
  o.threads = 1;
  const rgb_image one = render(o);

  std::vector<std::string> warnings;
  refhost::lens_setup setup = refhost::prepare(o, &warnings);
  setup.threads = 0;
  const refhost::chart scene =
      refhost::chart::filling_frame(setup.camera.focal, setup.camera.aperture, setup.camera.aspect);
  EXPECT_EQ(refhost::render_chart(setup, scene, 1).pixels, one.pixels);

  const refhost::host_world world = refhost::recording_world(setup.rotation);
  refhost::host_session session(*setup.module, world, setup.camera, {setup.block.get()});
  const std::vector<refhost::input_direction> inputs = {{{0.1f, 0.2f, -1}, 1}, {{0, 0, -1}, 2}};
  const std::vector<miVector> traced = refhost::trace_directions(session, inputs, 0);
  ASSERT_EQ(traced.size(), 2u);
  EXPECT_EQ(traced[1].z, -1.0f);
  EXPECT_NE(traced[0].x, 0.1f);  // bent
}

}  // namespace
}  // namespace refhost_test
