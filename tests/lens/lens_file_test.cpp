// Lens files: written and read back bit for bit, read from the reports that
// are lens files too, and every fault one message naming the file and key.
#include "lens/lens_file.h"

#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "base/error.h"
#include "lens/report.h"
#include "tests/lens/lens_cases.h"

namespace lens_test {
namespace {

// Checks the lens file writer and the parser against each other and against fixed texts. A value
// goes into a given_lens, is completed by with_defaults, written by lens_file_json and parsed
// again, and the floats are compared through bits, not by value. The same path is then taken from
// a whole lens report, and a table of bad inputs pins the start of the error each must throw.
uint32_t bits(float f) {
  uint32_t b;
  // Copying the bytes keeps what == hides: -0.0f and 0.0f compare equal but differ in the sign
  // bit.
  memcpy(&b, &f, sizeof b);
  return b;
}

// Listed by hand, so a value added to the enum is only tested once it is added here too.
const lens::lens_value all[] = {lens::lens_value::focal,       lens::lens_value::aperture,
                                lens::lens_value::aspect,      lens::lens_value::x_offset,
                                lens::lens_value::y_offset,    lens::lens_value::distortion,
                                lens::lens_value::squeeze,     lens::lens_value::curvature_x,
                                lens::lens_value::curvature_y, lens::lens_value::quartic};

// Values whose shortest decimal is long, or that a detour through double
// or a whole number would change: each written and read back to its bits.
TEST(LensFile, RoundTripsEveryFloatBitForBit) {
  // Among them are 0.1f (0x1.99999ap-4f), the smallest subnormal of either sign, the largest
  // finite values, 2^24, where floats stop holding every whole number, and the neighbours of 1 on
  // both sides.
  const float tricky[] = {0x1.99999ap-4f, -0.0f,         0x1p-149f,   -0x1p-149f,  FLT_MIN,
                          FLT_MAX,        -FLT_MAX,      16777216.0f, 65412848.0f, 0x1.fffffep-1f,
                          0x1.000002p+0f, 1e-7f,         35,          1.7777778f,  2.39f,
                          1e30f,          0x1.5555p+100f};
  for (const float v : tricky) {
    for (const lens::lens_value which : all) {
      // One value is set per round, so a failure points at that value and not at a mix.
      lens::given_lens g;
      g.set(which, v, {});
      const lens::description d = lens::with_defaults(g);
      const std::string text = lens::lens_file_json(d.cam, d.params, 640, 360);
      SCOPED_TRACE(text);
      const lens::lens_file back = lens::parse_lens_file(text, "t.json");
      // An assert, since the next line dereferences the optional.
      ASSERT_TRUE(back.values[which].has_value());
      EXPECT_EQ(bits(*back.values[which]), bits(v)) << lens::name_of(which);
      // Both sides go through with_defaults, so focal and quartic must also survive in the rounds
      // that set some other value.
      const lens::description r = lens::with_defaults(back.values);
      EXPECT_EQ(bits(r.cam.focal), bits(d.cam.focal));
      EXPECT_EQ(bits(r.params.quartic), bits(d.params.quartic));
      // An aspect nobody set must stay unset: written out as a number, it would no longer follow
      // the image's size.
      EXPECT_EQ(r.cam.aspect.has_value(), d.cam.aspect.has_value());
      EXPECT_EQ(back.width, 640);
      EXPECT_EQ(back.height, 360);
    }
  }
}

TEST(LensFile, ValuesLeftOutAreNotGiven) {
  // The unknown key "note" at the top level is skipped with all it nests, whereas an unknown key
  // inside camera or lens is an error.
  const lens::lens_file f =
      lens::parse_lens_file("{\"lens\": {\"distortion\": 0.1}, \"note\": [1, {\"a\": null}]}", "t");
  for (const lens::lens_value v : all)
    EXPECT_EQ(f.values[v].has_value(), v == lens::lens_value::distortion) << lens::name_of(v);
  EXPECT_FALSE(f.width);
  // The label is the section and the key joined by a dot, the form the error messages use as well.
  EXPECT_EQ(f.values.origin(lens::lens_value::distortion).label, "lens.distortion");
  // Written without an aspect, read without one: still the image's.
  const lens::description d = lens::with_defaults(f.values);
  EXPECT_FALSE(lens::parse_lens_file(lens::lens_file_json(d.cam, d.params), "t")
                   .values[lens::lens_value::aspect]);
}

// The report of `lensbend info --json` is a lens file of the same lens: its
// camera (which also names the size) and lens, the rest ignored.
TEST(LensFile, TheReportIsALensFile) {
  for (const named_lens &c : mild_lenses()) {
    SCOPED_TRACE(c.name);
    const lens::lens_model m(c.d);
    const lens::lens_file f =
        lens::parse_lens_file(lens::report_json(lens::make_report(m, 1), "test"), "info.json");
    lens::description read = lens::with_defaults(f.values);
    // The size is not among the lens values, so it is carried over by hand before a model is
    // built.
    read.width = *f.width;
    read.height = *f.height;
    EXPECT_EQ(read.width, c.d.width);
    EXPECT_EQ(read.height, c.d.height);
    // The report states the aspect in effect, so a lens that had none of its own comes back with
    // one set.
    EXPECT_EQ(bits(*read.cam.aspect), bits(lens::effective_aspect(c.d)));
    const lens::lens_model again(read);
    // The centre of the first pixel and that of the last pixel in the second row, compared exactly
    // and not within a tolerance.
    for (const lens::image_point p : {lens::image_point{0.5, 0.5}, {c.d.width - 0.5, 1.5}}) {
      EXPECT_EQ(
          m.undistort_point(static_cast<float>(p.x), static_cast<float>(p.y)).undistorted.x,
          again.undistort_point(static_cast<float>(p.x), static_cast<float>(p.y)).undistorted.x);
    }
  }
}

// Each text must throw a base::error whose message begins with the one beside it; another type of
// exception is not caught here and fails the test.
TEST(LensFile, EachFaultNamesTheFileAndTheKey) {
  const struct {
    const char *text, *message;
  } cases[] = {
      {"", "t.json: not a lens file (parse error at line 1, column 1"},
      {"{\"camera\": {\"focal\": 35,}}", "t.json: not a lens file (parse error"},
      {"[1, 2]", "t.json: expected a JSON object, found an array"},
      {"35", "t.json: expected a JSON object, found a number"},
      {"{\"camera\": {\"focus\": 35}}",
       "t.json: camera: unknown key 'focus' (expected focal, aperture, aspect, x_offset, "
       "y_offset, width, height)"},
      {"{\"lens\": {\"k1\": -0.1}}",
       "t.json: lens: unknown key 'k1' (expected distortion, squeeze, curvature_x, curvature_y, "
       "quartic)"},
      {"{\"lens\": {\"focal\": 35}}", "t.json: lens: unknown key 'focal'"},
      {"{\"camera\": {\"f\\nocal\": 35}}", "t.json: camera: unknown key 'f\\x0aocal'"},
      {"{\"camera\": {\"focal\": 35, \"focal\": 36}}", "t.json: camera.focal twice"},
      {"{\"width\": 10, \"width\": 10}", "t.json: 'width' twice"},
      {"{\"camera\": [35]}", "t.json: camera: expected an object, found an array"},
      {"{\"lens\": 0.1}", "t.json: lens: expected an object, found a number"},
      {"{\"camera\": {\"focal\": \"35\"}}",
       "t.json: camera.focal: expected a number, found a string"},
      {"{\"camera\": {\"aspect\": null}}", "t.json: camera.aspect: expected a number, found null"},
      {"{\"lens\": {\"squeeze\": true}}",
       "t.json: lens.squeeze: expected a number, found true or false"},
      {"{\"lens\": {\"quartic\": {\"v\": 1}}}",
       "t.json: lens.quartic: expected a number, found an object"},
      {"{\"lens\": {\"quartic\": 1e39}}", "t.json: lens.quartic: 1e39 is beyond single precision"},
      {"{\"lens\": {\"quartic\": 1e-50}}",
       "t.json: lens.quartic: 1e-50 is beyond single precision"},
      {"{\"width\": 0}", "t.json: width: expected a whole number from 1 to 16384"},
      {"{\"height\": 1080.5}", "t.json: height: expected a whole number from 1 to 16384"},
      {"{\"height\": 16385}", "t.json: height: expected a whole number from 1 to 16384"},
      {"{\"width\": \"1920\"}", "t.json: width: expected a whole number from 1 to 16384"},
      {"{\"width\": 64, \"camera\": {\"width\": 32}}",
       "t.json: camera.width 32 is not the width 64"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      lens::parse_lens_file(c.text, "t.json");
      // Unlike FAIL, this does not return, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const base::error &e) {
      // rfind from position 0 can only match at the start, so a table entry may stop early, as
      // those do that end at "parse error" and leave the parser's own wording open.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      // The key with a newline in it shows why: it has to be printed as \x0a to keep the message
      // on one line.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace lens_test
