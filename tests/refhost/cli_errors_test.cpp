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

TEST(CliErrors, OneLineExitTwoNoOutput) {
  const std::vector<bad_run> cases = {
      {{}, "no command"},
      {{"paint"}, "unknown command 'paint'"},
      {{"render", "--bogus", "1"}, "unknown option '--bogus'"},
      {{"rendr"}, "unknown command 'rendr' (did you mean render?)"},
      {{"render", "--distorion", "0.1"},
       "unknown option '--distorion' (did you mean --distortion?)"},
      {{"render", "--curvture-x", "0.1"}, "(did you mean --curvature-x?)"},
      {{"trace", "-squeeze", "2"}, "unexpected argument '-squeeze' (did you mean --squeeze?)"},
      // What no picture can be made of.
      {{"render", "--focal", "-35"}, "focal is negative (-35)"},
      {{"render", "--aperture", "-1e-3"}, "aperture is negative (-0.001)"},
      {{"render", "--aspect", "-1.5"}, "aspect is negative (-1.5)"},
      {{"render", "--squeeze", "-2"}, "squeeze is negative (-2)"},
      {{"render", "--param", "squeeze=-0x1p-149"}, "squeeze is negative (-1e-45)"},
      {{"render", "-o", "@/out.jpg"}, "--output '"},
      {{"render", "-o", "@/out"}, "render writes PNG files, so the name must end in .png"},
      // Two values for one thing, both named.
      {{"render", "--focal", "30", "--focal=40"},
       "--focal given twice (--focal 30, then --focal=40)"},
      {{"render", "--distortion", "0.1", "--param", "distortion=0.2"},
       "parameter distortion given twice (--distortion 0.1, then --param distortion=0.2)"},
      {{"render", "--enable", "off", "--split"},
       "parameter enable given twice (--enable off, then --split)"},
      {{"render", "-o", "@/a.png", "--output", "@/b.png"}, "--output given twice (-o "},
      {{"trace", "--echo", "--echo"}, "--echo given twice"},
      {{"render", "stray"}, "unexpected argument 'stray'"},
      {{"--distortion", "1"}, "needs a command first"},
      {{"render", "--distortion", "nan"}, "expected a number, not NaN, found 'nan'"},
      {{"render", "--distortion", "-inf"}, "expected a finite number, found '-inf'"},
      {{"render", "--squeeze", "1e999"}, "within float range, found '1e999'"},
      {{"render", "--focal", "0x"}, "--focal: expected a number, found '0x'"},
      {{"render", "--aperture", ""}, "--aperture: expected a number, found ''"},
      {{"render", "--aspect", " 1.5"}, "--aspect: expected a number, found ' 1.5'"},
      {{"render", "--x-offset", "1.5mm"}, "--x-offset: expected a number, found '1.5mm'"},
      // What the user typed is quoted on the one line, controls escaped.
      {{"render", "--focal", "1\n2"}, "--focal: expected a number, found '1\\x0a2'"},
      {{"render\x1b[2J"}, "unknown command 'render\\x1b[2J'"},
      {{"render", "--width", "0"}, "--width: expected an integer from 1 to 16384, found '0'"},
      {{"render", "--samples", "2.5"}, "--samples: expected an integer"},
      {{"render", "--threads"}, "--threads needs a value"},
      {{"render", "--split=yes"}, "--split takes no value"},
      {{"render", "--enable", "maybe"}, "expected on, off, true, false, 1 or 0, found 'maybe'"},
      {{"render", "--param", "nosuch=1"}, "has no parameter 'nosuch'"},
      {{"render", "--param", "distortion"}, "expected NAME=VALUE"},
      {{"trace", "--split"}, "--split is not an option of trace"},
      {{"trace", "--input", "@/missing.txt"}, "cannot read input '"},
      {{"trace", "--input", "@"}, "Is a directory"},
      {{"trace"},
       "<stdin>:3: expected three numbers, found 2 in '1 2 # z?'",
       "0 0 -1\n\n1 2 # z?\n"},
      {{"trace"}, "<stdin>:2: z: expected a number, found '-1,' in '1 2 -1,'", "# c\n1 2 -1,\n"},
      {{"trace"}, "<stdin>:1: x: expected a number, not NaN", "nan 0 -1\n"},
      {{"render", "-o", "@/no/such/dir/out.png"}, "cannot write '"},
      {{"render", "-o", "@"}, "it is a directory"},
      {{"render", "--declaration", "@/bad.mi"},
       "bad.mi:2:3: expected a parameter type, found 'scaler'"},
      {{"render", "--declaration", "@/missing.mi"}, "cannot read declaration '"},
      {{"render", "--module", "@/missing.so"}, "No such file"},
      {{"render", "--module", "@/bad.mi"}, "cannot load module '"},
      {{"render", "--module", QLB_WRONG_VERSION_MODULE},
       "is version 2 of shader \"quLensBend\", the declaration declares version 1"},
      {{"render", "--declaration", "@/version2.mi"},
       "is version 1 of shader \"quLensBend\", the declaration declares version 2"},
  };
  for (const bad_run &c : cases) {
    scratch_dir dir;
    dir.write("bad.mi", bad_declaration);
    dir.write("version2.mi", version_2);
    const std::vector<std::string> inputs = dir.entries();
    std::vector<std::string> args;
    for (std::string a : c.args) {
      if (a.find('@') == 0) a = dir.path + a.substr(1);
      args.push_back(a);
    }
    const bool writes = !args.empty() && args[0] == "render";
    if (writes && std::find(args.begin(), args.end(), "-o") == args.end())
      args.insert(args.begin() + 1, {"-o", dir.file("out.png")});
    std::string shown;
    for (const std::string &a : args) shown += " [" + a + "]";
    SCOPED_TRACE("lensbend" + shown);

    const tool_run run = run_lensbend(args, c.stdin_text);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(line_count(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("lensbend: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.entries(), inputs) << "left a file behind";
  }
}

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
  } cases[] = {
      {{"--help"}, {"render", "trace", "--module", "--split", "--input", "--camera-rotate"}},
      {{"render", "--help"},
       {"--distortion", "--curvature-x", "--samples", "--output", "--split", "--quiet"}},
      {{"trace", "--help"},
       {"--input", "--focal", "--x-offset", "--quartic", "--threads", "--decimal", "--echo"}},
  };
  for (const auto &c : cases) {
    const tool_run run = run_lensbend(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const std::string &option : c.must_list)
      EXPECT_NE(run.out.find(option), std::string::npos) << option;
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
