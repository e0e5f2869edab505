// lensbend warp's pixels: the matchmove round trip (undistort to a canvas
// that keeps the plate, redistort back) and oiiotool --st_warp with
// lensbend map's maps and the same filter, which warp must equal.
#include <gtest/gtest.h>
#include <math.h>

#include <future>

#include "tests/plates/plate_images.h"

namespace plates_test {
namespace {

using refhost_test::run_lensbend;
using refhost_test::scratch_dir;
using refhost_test::tool_run;

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct round_trip_case {
  const char *name;
  bool chart;  // lensbend render's chart through the lens, else the photographic plate
  std::vector<std::string> lens;
  // Measured on this build (0.0019, 0.0024, 0.0019 for the plates: a mean
  // of half a percent of the plate's range), with room for another build of
  // the filters, not for a shift or a black edge.
  double max_mean;
};

// plate -> undistort --overscan auto -> redistort is the plate again: no
// black edge (A stays 1 to its last pixel, and the border is no further off
// than the rest), a small mean difference, and the interior in place: no
// one-pixel shift of it matches the plate better.
TEST(WarpRoundTrip, GivesThePlateBackWithNoBlackEdge) {
  const round_trip_case cases[] = {
      {"barrel plate", false, {"--distortion", "0.1"}, 0.0035},
      {"pincushion plate", false, {"--distortion", "-0.12"}, 0.004},
      {"moustache, offset, squeezed plate",
       false,
       {"--distortion", "0.15", "--quartic", "-0.04", "--x-offset", "1", "--y-offset", "-0.5",
        "--squeeze", "1.3"},
       0.0035},
      // Hard-edged squares, each edge softened twice: mean 0.033.
      {"chart", true, {"--distortion", "0.1"}, 0.045},
  };
  const int W = 192, H = 108;
  // Side by side, each case in a directory of its own.
  auto check = [&](const round_trip_case &c) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    const std::string plate = dir.file(c.chart ? "plate.png" : "plate.exr");
    if (c.chart) {
      // The chart as the lens renders it: a distorted plate with hard edges.
      const tool_run render =
          run_lensbend(joined({"render", "--width", std::to_string(W), "--height",
                               std::to_string(H), "--samples", "4", "-q", "-o", plate},
                              c.lens));
      ASSERT_EQ(render.status, 0) << render.err;
    } else {
      write_image(photographic_plate(W, H), plate);
    }
    const tool_run undistort = run_lensbend(joined(
        {"warp", "--direction", "undistort", "--overscan", "auto", plate, "-o", dir.file("u.exr")},
        c.lens));
    ASSERT_EQ(undistort.status, 0) << undistort.err;
    const std::string back = dir.file(c.chart ? "back.png" : "back.exr");
    const tool_run redistort = run_lensbend(
        joined({"warp", "--direction", "redistort", dir.file("u.exr"), "-o", back}, c.lens));
    ASSERT_EQ(redistort.status, 0) << redistort.err;

    const OIIO::ImageBuf want = read_image(plate), got = read_image(back);
    ASSERT_EQ(got.spec().width, W);
    ASSERT_EQ(got.spec().height, H);
    ASSERT_EQ(got.spec().x, 0);
    ASSERT_EQ(got.spec().y, 0);
    const int channels = c.chart ? 3 : 4;
    if (!c.chart) {
      EXPECT_GT(smallest(got, 3), 0.999f) << "alpha fell at an edge";
    }
    const double all = mean_difference(got, want, channels, 0, 0, W, H);
    EXPECT_LT(all, c.max_mean);
    // The outermost two pixels all round, against the whole frame.
    const double border = (mean_difference(got, want, channels, 0, 0, W, 2) +
                           mean_difference(got, want, channels, 0, H - 2, W, H) +
                           mean_difference(got, want, channels, 0, 0, 2, H) +
                           mean_difference(got, want, channels, W - 2, 0, W, H)) /
                          4;
    EXPECT_LT(border, 2.5 * all + 0.004) << "a dark or smeared edge";
    const double here = mean_difference(got, want, channels, W / 4, H / 4, 3 * W / 4, 3 * H / 4);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (!dx && !dy) continue;
        EXPECT_LT(here, 0.8 * mean_difference(got, want, channels, W / 4, H / 4, 3 * W / 4,
                                              3 * H / 4, dx, dy))
            << "shifted by " << dx << ", " << dy;
      }
  };
  std::vector<std::future<void>> runs;
  for (const round_trip_case &c : cases) runs.push_back(std::async(std::launch::async, check, c));
  for (std::future<void> &r : runs) r.get();
}

// The test can tell: the same round trip without the grown canvas loses the
// plate's edges to black.
TEST(WarpRoundTrip, WithoutTheCanvasTheEdgesGoBlack) {
  scratch_dir dir;
  const int W = 192, H = 108;
  write_image(photographic_plate(W, H), dir.file("plate.exr"));
  for (const char *direction : {"undistort", "redistort"}) {
    const std::string in = dir.file(direction[0] == 'u' ? "plate.exr" : "u.exr");
    const std::string out = dir.file(direction[0] == 'u' ? "u.exr" : "back.exr");
    const tool_run run =
        run_lensbend({"warp", "--direction", direction, "--distortion", "0.1", in, "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_LT(smallest(read_image(dir.file("back.exr")), 3), 0.5f);
}

struct oiiotool_case {
  const char *direction;
  const char *filter;  // null: warp's default, named to oiiotool
  bool auto_canvas;    // map and warp --overscan auto
};

// warp is lensbend map's map through oiiotool --st_warp with the same
// filter (the maps' origin is at the bottom-left: flip_t), pixel for pixel,
// where the filter's reach stays inside the source: beyond it oiiotool sees
// black, warp the plate's edge continued. With --overscan auto, map's canvas
// is warp's, its (0, 0) at warp's data window origin.
TEST(WarpAgainstOiiotool, IsLensbendMapThroughStWarp) {
  const oiiotool_case cases[] = {
      {"undistort", nullptr, false},      {"redistort", nullptr, false},
      {"undistort", "lanczos3", false},   {"redistort", "blackman-harris", false},
      {"redistort", "triangle", false},   {"undistort", nullptr, true},
      {"undistort", "catmull-rom", true},
  };
  const int W = 160, H = 90;
  const std::vector<std::string> lens = {"--distortion", "0.12",       "--quartic",
                                         "-0.02",        "--x-offset", "0.6"};
  // Side by side, each case in a directory of its own: each lensbend warp
  // loads OpenImageIO's libraries, a third of a second.
  auto check = [&](const oiiotool_case &c) {
    scratch_dir dir;
    write_image(photographic_plate(W, H, 7), dir.file("plate.exr"));
    const std::string filter = c.filter ? c.filter : "keys";
    SCOPED_TRACE(std::string(c.direction) + " " + filter + (c.auto_canvas ? " auto" : ""));
    std::vector<std::string> grow;
    if (c.auto_canvas) grow = {"--overscan", "auto"};
    const tool_run map =
        run_lensbend(joined(joined({"map", "--direction", c.direction, "--width", std::to_string(W),
                                    "--height", std::to_string(H), "-o", dir.file("map.exr")},
                                   lens),
                            grow));
    ASSERT_EQ(map.status, 0) << map.err;
    // oiiotool 2.4 makes the image of its source's data window: for the
    // canvas, the plate's is grown to the map's size first.
    const OIIO::ImageBuf st = read_image(dir.file("map.exr"));
    std::vector<std::string> oiio_args = {dir.file("plate.exr")};
    if (c.auto_canvas)
      oiio_args.insert(oiio_args.end(), {"--crop", std::to_string(st.spec().width) + "x" +
                                                       std::to_string(st.spec().height) + "+0+0"});
    oiio_args.insert(oiio_args.end(),
                     {dir.file("map.exr"), "--st_warp:filter=" + filter + ":flip_t=1", "-o",
                      dir.file("oiio.exr")});
    const tool_run oiio = run_oiiotool(oiio_args);
    ASSERT_EQ(oiio.status, 0) << oiio.out;
    std::vector<std::string> args = {
        "warp", "--direction", c.direction, dir.file("plate.exr"), "-o", dir.file("warp.exr")};
    if (c.filter) args.insert(args.end(), {"--filter", c.filter});
    const tool_run warp = run_lensbend(joined(joined(args, lens), grow));
    ASSERT_EQ(warp.status, 0) << warp.err;

    const OIIO::ImageBuf want = read_image(dir.file("oiio.exr"));
    const OIIO::ImageBuf got = read_image(dir.file("warp.exr"));
    ASSERT_EQ(got.spec().width, st.spec().width);
    ASSERT_EQ(got.spec().height, st.spec().height);
    ASSERT_EQ(got.spec().full_width, W);
    ASSERT_EQ(got.spec().full_height, H);
    const int X = -got.spec().x, Y = -got.spec().y;
    if (c.auto_canvas) {
      EXPECT_GT(X, 0);
    }
    // Inside by the widest filter's reach.
    const double margin = 5;
    int compared = 0;
    float worst = 0;
    for (int j = 0; j < st.spec().height; ++j)
      for (int i = 0; i < st.spec().width; ++i) {
        float stv[3], a[4], b[4];
        st.getpixel(i, j, stv, 3);
        const double x = stv[0] * W, y = (1 - stv[1]) * H;
        if (!(x > margin && x < W - margin && y > margin && y < H - margin)) continue;
        want.getpixel(i, j, a, 4);
        got.getpixel(i - X, j - Y, b, 4);
        for (int k = 0; k < 4; ++k) worst = std::max(worst, fabsf(a[k] - b[k]));
        ++compared;
      }
    EXPECT_GT(compared, st.spec().width * st.spec().height / 2);
    EXPECT_LT(worst, 2e-5f);
  };
  std::vector<std::future<void>> runs;
  for (const oiiotool_case &c : cases) runs.push_back(std::async(std::launch::async, check, c));
  for (std::future<void> &r : runs) r.get();
}

}  // namespace
}  // namespace plates_test
