// A declaration that disagrees with the module. A renderer can detect a
// version mismatch (refused, see the CLI errors) but not a block laid out
// differently under the same version: lensbend warns when the layout differs
// from the shipped declaration, and the result visibly changes.
#include <gtest/gtest.h>

#include "tests/refhost/run_tool.h"

namespace refhost_test {
namespace {

const char *const reordered =
    "declare shader color \"quLensBend\" (\n"
    "  boolean \"enable\" default on,\n"
    "  scalar \"distortion\", scalar \"squeeze\" default 1, scalar \"curvature_x\",\n"
    "  scalar \"curvature_y\", scalar \"quartic\"\n"
    ") version 1 apply lens end declare\n";

const char *const missing_quartic =
    "declare shader color \"quLensBend\" (\n"
    "  scalar \"distortion\", scalar \"squeeze\" default 1, scalar \"curvature_x\",\n"
    "  scalar \"curvature_y\", boolean \"enable\" default on\n"
    ") version 1 apply lens end declare\n";

TEST(DeclarationMismatch, DifferentLayoutWarnsAndChangesTheResult) {
  scratch_dir dir;
  const std::string input = "0.3 -0.2 -1\n";
  const std::vector<std::string> lens = {"trace", "--distortion", "0.1"};
  const tool_run shipped = run_lensbend(lens, input);
  ASSERT_EQ(shipped.status, 0) << shipped.err;
  EXPECT_EQ(shipped.err, "");
  ASSERT_NE(shipped.out, "0x1.333334p-2 -0x1.99999ap-3 -0x1p+0\n") << "the lens must bend it";

  const struct {
    const char *name, *text, *layout;
  } cases[] = {
      {"reordered.mi", reordered, "enable@0 distortion@4"},
      {"missing.mi", missing_quartic, "curvature_y@12 enable@16 (20 bytes)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.name, c.text);
    std::vector<std::string> args = lens;
    args.insert(args.end(), {"--declaration", dir.file(c.name)});
    const tool_run run = run_lensbend(args, input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(line_count(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("warning: declaration"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.layout), std::string::npos) << run.err;
    EXPECT_NE(run.out, shipped.out);
  }
}

}  // namespace
}  // namespace refhost_test
