// A compositing tool applies our map: oiiotool --st_warp warps the
// undistorted chart (the shader switched off) with the redistort map of a
// pincushion lens, and the result must be the shader's own render of that
// lens up to filtering.
//
// "Up to filtering": both renders average 16 jittered samples per pixel; the
// warp filters the averaged chart once more around each pixel's source
// point, so the two differ by a softening of the chart's sharp edges. Measured
// as the mean absolute difference of the 8-bit channels and the share of
// pixels whose largest channel differs by more than half the range (a pixel
// of the wrong colour, not a softer edge). A lens 10% off (distortion -0.09
// for -0.1) must fail the same measure clearly, so that it can tell.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include "tests/refhost/run_tool.h"

namespace map_test {
namespace {

// Measured on this setup: mean 5.0, 0.001% wrong pixels; the lens 10% off:
// mean 13.1, 2.3% wrong. The limits leave room for another build of
// oiiotool's filters, not for a wrong map.
constexpr double max_wrong_share = 0.001, max_mean = 7.0;

using refhost_test::run_lensbend;
using refhost_test::scratch_dir;
using refhost_test::tool_run;

struct rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

rgb read_png(const std::string &path) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  rgb out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return rgb{};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

struct difference {
  double wrong_share = 1, mean = 255;
};

difference compare(const rgb &a, const rgb &b) {
  difference d;
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return d;
  size_t wrong = 0;
  double sum = 0;
  for (size_t p = 0; p < a.pixels.size(); p += 3) {
    int largest = 0;
    for (int c = 0; c < 3; ++c) {
      const int diff = abs(int(a.pixels[p + c]) - int(b.pixels[p + c]));
      largest = std::max(largest, diff);
      sum += diff;
    }
    wrong += largest > 128;
  }
  d.wrong_share = double(wrong) / (a.pixels.size() / 3);
  d.mean = sum / a.pixels.size();
  return d;
}

TEST(StWarp, OiiotoolWarpOfTheChartIsTheShadersRender) {
  scratch_dir dir;
  const std::vector<std::string> size = {"--width", "640", "--height", "360"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), size.begin(), size.end());
    const tool_run r = run_lensbend(args);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  run({"render", "--samples", "16", "--enable", "off", "-o", dir.file("chart.png")});
  run({"render", "--samples", "16", "--distortion", "-0.1", "-o", dir.file("lens.png")});
  run({"render", "--samples", "16", "--distortion", "-0.09", "-o", dir.file("other.png")});
  run({"map", "--direction", "redistort", "--distortion", "-0.1", "-o", dir.file("map.exr")});
  const std::string warp = std::string("'") + QLB_OIIOTOOL + "' '" + dir.file("chart.png") + "' '" +
                           dir.file("map.exr") + "' --st_warp:flip_t=1 -o '" +
                           dir.file("warped.png") + "'";
  ASSERT_EQ(system(warp.c_str()), 0) << warp;

  const rgb warped = read_png(dir.file("warped.png"));
  ASSERT_EQ(warped.width, 640);
  const difference same = compare(warped, read_png(dir.file("lens.png")));
  const difference other = compare(warped, read_png(dir.file("other.png")));
  RecordProperty("wrong_share", std::to_string(same.wrong_share));
  RecordProperty("mean", std::to_string(same.mean));
  printf(
      "oiiotool warp against the shader's render: mean %.2f of 255, %.4f%% wrong pixels; "
      "against a lens 10%% off: mean %.2f, %.4f%%\n",
      same.mean, 100 * same.wrong_share, other.mean, 100 * other.wrong_share);
  EXPECT_LT(same.wrong_share, max_wrong_share);
  EXPECT_LT(same.mean, max_mean);
  EXPECT_GT(other.mean, 2 * same.mean);
  EXPECT_GT(other.wrong_share, 5 * max_wrong_share);
}

}  // namespace
}  // namespace map_test
