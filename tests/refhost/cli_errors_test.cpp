// Every kind of bad input to lensbend: one line on stderr naming the
// problem, exit status 2, and no file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/refhost/run_tool.h"

namespace refhost_test {
namespace {

struct bad_run {
  std::vector<std::string> args;  // "@" in an argument is the scratch directory
  std::string message;            // must appear in the one line on stderr
  std::string stdin_text = "";
};

const std::string head = "declare shader color \"quLensBend\" (\n";
const std::string bad_declaration =
    head + "  scaler \"distortion\" default 0\n) version 1 end declare\n";
const std::string version_2 =
    head +
    "  scalar \"distortion\", scalar \"squeeze\" default 1, scalar \"curvature_x\",\n"
    "  scalar \"curvature_y\", scalar \"quartic\", boolean \"enable\" default on\n"
    ") version 2 apply lens end declare\n";

// trace is a probe: values that make no lens, or that no lens has, reach the
// module as a renderer might send them, with a warning.
TEST(CliErrors, TraceWarnsOfZeroAndNegativeLensValuesAndStillRuns) {
  const struct {
    std::vector<std::string> lens;
    std::string warning, out;  // out empty: not checked
  } cases[] = {
      // No lens: the direction reaches the trace as it was given.
      {{"--squeeze", "0"}, "squeeze is 0", "0x1.99999ap-4 0x1.99999ap-4 -0x1p+0\n"},
      {{"--focal", "0"}, "focal is 0", "0x1.99999ap-4 0x1.99999ap-4 -0x1p+0\n"},
      {{"--aspect", "0"}, "aspect is 0", "0x1.99999ap-4 0x1.99999ap-4 -0x1p+0\n"},
      {{"--aperture", "0"}, "aperture is 0", "0x1.99999ap-4 0x1.99999ap-4 -0x1p+0\n"},
      {{"--focal", "-35"}, "focal is negative (-35)", ""},
      {{"--param", "squeeze=-1"}, "squeeze is negative (-1)", ""},
      {{"--aspect", "-1.5"}, "aspect is negative (-1.5)", ""},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"trace", "--distortion", "0.2"};
    args.insert(args.end(), c.lens.begin(), c.lens.end());
    SCOPED_TRACE(c.lens[0] + " " + c.lens[1]);
    const tool_run run = run_lensbend(args, "0.1 0.1 -1\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(line_count(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("lensbend: warning: " + c.warning, 0), 0u) << run.err;
    EXPECT_EQ(line_count(run.out), 1);
    if (!c.out.empty()) {
      EXPECT_EQ(run.out, c.out);
    }
  }
}

// The name check is for files on disk: the extension in any case, and a
// device whatever its name.
TEST(CliErrors, OutputNameInAnyCaseOrADeviceIsWritten) {
  scratch_dir dir;
  for (const std::string &target : {dir.file("UPPER.PNG"), std::string("/dev/null")}) {
    SCOPED_TRACE(target);
    const tool_run run = run_lensbend({"render", "--width", "16", "--height", "8", "-o", target});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"UPPER.PNG"});
}

TEST(CliHelp, EveryCommandListsItsOptionsWithDefaults) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> must_list;
    // A command's help says what an option does there, not elsewhere.
    std::vector<std::string> must_not_list = {};
  } cases[] = {
      {{"--help"},
       {"render", "trace", "--module", "--split", "--input", "--camera-rotate",
        "fit, calibrate: the lens file"}},
      {{"render", "--help"},
       {"--distortion", "--curvature-x", "--samples", "--output", "--split", "--quiet"},
       {"warp", "map:", "the lens file"}},
      {{"trace", "--help"},
       {"--input", "--focal", "--x-offset", "--quartic", "--threads", "--decimal", "--echo"}},
      {{"warp", "--help"},
       {"--filter", "the image to write", "(an EXR's is its data window)",
        "[default: the input's]"},
       {"render a source", "the lens file", "map:", "fit:", "lensbend.exr"}},
      {{"fit", "--help"},
       {"which way the --from-map map goes", "draw the residual", "distortion,quartic,x_offset"},
       {"warp:", "calibrate:", "the PNG", "focal (from three views"}},
  };
  for (const auto &c : cases) {
    const tool_run run = run_lensbend(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const std::string &option : c.must_list)
      EXPECT_NE(run.out.find(option), std::string::npos) << option;
    for (const std::string &text : c.must_not_list)
      EXPECT_EQ(run.out.find(text), std::string::npos) << c.args[0] << ": " << text;
    // Every option line names its default.
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("  --", 0) == 0 && line.find("--help") == std::string::npos) {
        EXPECT_NE(line.find("[default: "), std::string::npos) << line;
      }
    }
  }
  EXPECT_EQ(run_lensbend({"trace", "--help"}).out.find("--samples"), std::string::npos);
}

}  // namespace
}  // namespace refhost_test
