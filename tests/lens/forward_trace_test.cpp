// The forward mapping against the shader itself: lensbend trace shoots the
// eye ray of every pixel centre of a small image through the loaded module,
// and the direction it reports must be, bit for bit, the direction of the
// tangents the lens library computes (or the eye ray itself, where the shader
// passes the ray through).
#include <gtest/gtest.h>

#include <sstream>

#include "lens/lens_model.h"
#include "model/bend_direction.h"
#include "tests/lens/lens_cases.h"
#include "tests/refhost/run_tool.h"

namespace lens_test {
namespace {

std::vector<std::string> trace_args(const lens::lens_model &m) {
  const lens::description &d = m.desc();
  const float aspect = lens::effective_aspect(d);
  return {"trace",
          "--threads",
          "2",
          "--focal",
          hex(d.cam.focal),
          "--aperture",
          hex(d.cam.aperture),
          "--aspect",
          hex(aspect),
          "--x-offset",
          hex(d.cam.x_offset),
          "--y-offset",
          hex(d.cam.y_offset),
          "--distortion",
          hex(d.params.distortion),
          "--squeeze",
          hex(d.params.squeeze),
          "--curvature-x",
          hex(d.params.curvature_x),
          "--curvature-y",
          hex(d.params.curvature_y),
          "--quartic",
          hex(d.params.quartic)};
}

std::string line_of(const model::vec3 &v) { return hex(v.x) + " " + hex(v.y) + " " + hex(v.z); }

void check_against_trace(const named_lens &c, bool expect_all_bent) {
  SCOPED_TRACE(c.name);
  const lens::lens_model m(c.d);
  std::string input;
  std::vector<std::string> expected;
  int passed_through = 0;
  for (int j = 0; j < c.d.height; ++j)
    for (int i = 0; i < c.d.width; ++i) {
      const float x = static_cast<float>(i) + 0.5f, y = static_cast<float>(j) + 0.5f;
      const model::vec3 eye = m.eye_direction(x, y);
      input += line_of(eye) + "\n";
      bool bent;
      const model::tangents t = m.bent_tangents(x, y, &bent);
      const lens::forward_result r = m.undistort_point(x, y);
      EXPECT_EQ(r.bent, bent);
      if (!bent) {
        ++passed_through;
        EXPECT_EQ(r.undistorted.x, x);
        EXPECT_EQ(r.undistorted.y, y);
      }
      expected.push_back(line_of(bent ? model::direction_from_tangents(t) : eye));
    }
  if (expect_all_bent) {
    EXPECT_EQ(passed_through, 0);
  }

  const refhost_test::tool_run run = refhost_test::run_lensbend(trace_args(m), input);
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  size_t n = 0;
  for (; std::getline(lines, line); ++n) {
    ASSERT_LT(n, expected.size());
    EXPECT_EQ(line, expected[n]) << "pixel " << n % c.d.width << ", " << n / c.d.width;
  }
  EXPECT_EQ(n, expected.size());
}

TEST(ForwardMapping, IsTheShadersBendOfEveryPixelCentreRay) {
  for (const named_lens &c : mild_lenses()) check_against_trace(c, true);
}

// Where the shader cannot bend a ray it traces it as received; the forward
// mapping then passes the point through, and says so.
TEST(ForwardMapping, PassesThroughWhereTheShaderDoes) {
  for (const named_lens &c : degenerate_lenses()) check_against_trace(c, false);
  const lens::lens_model overflow(degenerate_lenses().back().d);
  EXPECT_TRUE(overflow.undistort_point(4.5f, 3.5f).bent) << "the centre still bends";
  EXPECT_FALSE(overflow.undistort_point(0.5f, 0.5f).bent) << "the corner overflows";
}

}  // namespace
}  // namespace lens_test
