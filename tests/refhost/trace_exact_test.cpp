// lensbend trace against the independent reference, bit for bit: the whole
// path (command line, declaration, block, protocol, host functions, module)
// must deliver exactly the module's single-precision result.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <sstream>

#include "tests/refhost/run_tool.h"
#include "tests/support/reference.h"

namespace refhost_test {
namespace {

std::string hex(float value) {
  char text[64];
  snprintf(text, sizeof text, "%a", static_cast<double>(value));
  return text;
}

std::vector<std::string> lens_args(const reference::camera &c, const reference::lens &l) {
  return {"--focal",       hex(c.focal),       "--aperture",    hex(c.aperture),
          "--aspect",      hex(c.aspect),      "--x-offset",    hex(c.x_offset),
          "--y-offset",    hex(c.y_offset),    "--distortion",  hex(l.distortion),
          "--squeeze",     hex(l.squeeze),     "--curvature-x", hex(l.curvature_x),
          "--curvature-y", hex(l.curvature_y), "--quartic",     hex(l.quartic)};
}

// Seeded eye directions across and beyond the frame, plus the edge cases the
// module passes through: along the film plane (d.z = 0) and backwards.
std::vector<reference::vec3> probe_directions() {
  std::vector<reference::vec3> dirs = {{0, 0, -1},      {-0.0f, 0, -1},        {0.3f, -0.2f, 0},
                                       {0.1f, 0.1f, 1}, {1e-30f, -1e-30f, -1}, {2.5f, 1.5f, -0.1f}};
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> across(-0.7f, 0.7f), depth(-1.2f, -0.3f);
  for (int i = 0; i < 300; ++i) dirs.push_back({across(random), across(random), depth(random)});
  return dirs;
}

// Without --camera-rotate, lensbend's camera space is its internal space: the
// traced direction is the reference's camera-space one.
struct named_case {
  const char *name;
  reference::camera camera;
  reference::lens lens;
};

const named_case cases[] = {
    {"barrel, default camera", {35, 36, 16.0f / 9.0f, 0, 0}, {0.1f, 1, 0, 0, 0}},
    {"pincushion, everything set",
     {50, 24.89f, 1.5f, 0.3f, -0.2f},
     {-0.05f, 1.3f, 0.02f, -0.01f, 0.004f}},
    {"anamorphic squeeze, offsets",
     {0x1.8p+4f, 36, 2.39f, -1.1f, 0.7f},
     {0x1.99999ap-4f, 2, 0.1f, 0.2f, -0.03f}},
    {"no distortion", {35, 36, 1.5f, 0, 0}, {0, 1, 0, 0, 0}},
    {"strong quartic", {18, 36, 1, 0, 0}, {0.4f, 1, 0, 0, 0.5f}},
    {"squeeze 0 passes through", {35, 36, 1.5f, 0, 0}, {0.1f, 0, 0, 0, 0}},
    {"focal 0 passes through", {0, 36, 1.5f, 0, 0}, {0.1f, 1, 0, 0, 0}},
    {"aspect 0 passes through", {35, 36, 0, 0, 0}, {0.1f, 1, 0, 0, 0}},
};

TEST(TraceExact, MatchesIndependentReferenceBitForBit) {
  const std::vector<reference::vec3> dirs = probe_directions();
  std::string input = "# x y z, internal space\n\n";
  for (const reference::vec3 &d : dirs) input += hex(d.x) + " " + hex(d.y) + " " + hex(d.z) + "\n";

  for (const named_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"trace", "--threads", "3"};
    for (const std::string &a : lens_args(c.camera, c.lens)) args.push_back(a);
    const reference::set set = reference::coefficients(c.camera, c.lens);
    const tool_run run = run_lensbend(args, input);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    size_t i = 0;
    for (; std::getline(lines, line); ++i) {
      ASSERT_LT(i, dirs.size());
      const reference::vec3 want = reference::traced(set, dirs[i]);
      const std::string expected = hex(want.x) + " " + hex(want.y) + " " + hex(want.z);
      EXPECT_EQ(line, expected) << "direction " << hex(dirs[i].x) << " " << hex(dirs[i].y) << " "
                                << hex(dirs[i].z);
    }
    EXPECT_EQ(i, dirs.size());
  }
}

// Off, the module must hand over the very direction it received, sign of
// zero included.
TEST(TraceExact, EnableOffPassesDirectionsUnchanged) {
  const std::string input = "-0x0p+0 0x1p-149 -1\n0x1.fffffep+127 -3 -0x1p-126\n0.5 0.5 0\n";
  const tool_run run = run_lensbend({"trace", "--distortion", "0.3", "--enable", "off"}, input);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "-0x0p+0 0x1p-149 -0x1p+0\n0x1.fffffep+127 -0x1.8p+1 -0x1p-126\n0x1p-1 0x1p-1 0x0p+0\n");
}

// --decimal: for people, yet exact. Each number must read back as the same
// float, and with one digit fewer it would not.
TEST(TraceExact, DecimalsAreShortestAndReadBackExactly) {
  const tool_run hand = run_lensbend({"trace", "--enable", "off", "--decimal", "--echo"},
                                     "0x1.99999ap-4 -0x0p+0 -1\n"
                                     "0x1.555556p-2 0x1p-149 0x1.fffffep+127\n"
                                     "1e-7 -1234.5 100\n");
  ASSERT_EQ(hand.status, 0) << hand.err;
  EXPECT_EQ(hand.out,
            "0.1 -0 -1 -> 0.1 -0 -1\n"
            "0.33333334 1e-45 3.4028235e+38 -> 0.33333334 1e-45 3.4028235e+38\n"
            "1e-07 -1234.5 100 -> 1e-07 -1234.5 100\n");

  // Seeded bit patterns over every exponent, passed unchanged with enable off.
  std::mt19937 random(7);
  std::vector<float> values;
  while (values.size() < 3 * 2000) {
    const uint32_t bits = static_cast<uint32_t>(random());
    float v;
    memcpy(&v, &bits, 4);
    if (isfinite(v)) values.push_back(v);
  }
  std::string input;
  for (size_t i = 0; i < values.size(); i += 3)
    input += hex(values[i]) + " " + hex(values[i + 1]) + " " + hex(values[i + 2]) + "\n";
  const tool_run run = run_lensbend({"trace", "--enable", "off", "--decimal"}, input);
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream words(run.out);
  size_t i = 0;
  for (std::string word; words >> word; ++i) {
    ASSERT_LT(i, values.size());
    const float back = strtof(word.c_str(), nullptr);
    EXPECT_EQ(memcmp(&back, &values[i], 4), 0) << word << " for " << hex(values[i]);
    // Significant digits of the printed number (no leading or trailing
    // zeros: 100 has one), then one fewer.
    std::string significant;
    for (char c : word.substr(0, word.find('e')))
      if (c >= '0' && c <= '9' && (c != '0' || !significant.empty())) significant += c;
    while (!significant.empty() && significant.back() == '0') significant.pop_back();
    const int digits = static_cast<int>(significant.size());
    if (digits > 1) {
      char shorter[512];
      snprintf(shorter, sizeof shorter, "%.*g", digits - 1, static_cast<double>(values[i]));
      const float near = strtof(shorter, nullptr);
      EXPECT_NE(memcmp(&near, &values[i], 4), 0) << word << " is not the shortest: " << shorter;
    }
  }
  EXPECT_EQ(i, values.size());
}

}  // namespace
}  // namespace refhost_test
