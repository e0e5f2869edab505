// Every text input as editors and spreadsheets write it: a UTF-8 byte-order
// mark before the first line reads as no mark at all, for each reader (trace
// input on standard input and from a file, declarations, lens files, frames
// tables; the fit's and calibration's tables read through the same reader).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/refhost/run_tool.h"

namespace refhost_test {
namespace {

const std::string mark = "\xEF\xBB\xBF";

struct text_input {
  const char *what;
  std::string file;  // the input's name in the scratch directory, or "" for stdin
  std::string text;
  std::vector<std::string> args;  // "@" starts a path in the scratch directory
};

std::string read_declaration() { return read_file(QLB_DECLARATION); }

TEST(TextInputs, AByteOrderMarkBeforeTheFirstLineIsNoMark) {
  const std::vector<text_input> inputs = {
      {"trace, standard input", "", "0.1 0.2 -1\n# c\n0 0 -1\n", {"trace", "--distortion", "0.1"}},
      {"trace --input", "dirs.txt", "0.1 0.2 -1\n", {"trace", "--input", "@/dirs.txt"}},
      {"a declaration",
       "decl.mi",
       read_declaration(),
       {"trace", "--declaration", "@/decl.mi", "--distortion", "0.1"}},
      {"a lens file",
       "lens.json",
       "{\"lens\": {\"distortion\": 0.1}, \"width\": 16, \"height\": 9}\n",
       {"info", "--lens", "@/lens.json"}},
#ifdef QLB_HAVE_MAP
      {"a frames table",
       "t.csv",
       "frame,focal,distortion\n1,35,0.1\n",
       {"map", "--direction", "redistort", "--width", "8", "--height", "4", "--frames", "@/t.csv",
        "-o", "@/m.%d.exr"}},
#endif
  };
  for (const text_input &in : inputs) {
    SCOPED_TRACE(in.what);
    std::string outputs[2];
    for (int with_mark = 0; with_mark < 2; ++with_mark) {
      scratch_dir dir;
      const std::string text = (with_mark ? mark : "") + in.text;
      if (!in.file.empty()) dir.write(in.file, text);
      std::vector<std::string> args;
      for (const std::string &a : in.args)
        args.push_back(a.rfind("@", 0) == 0 ? dir.path + a.substr(1) : a);
      const tool_run run = run_lensbend(args, in.file.empty() ? text : "0 0 -1\n");
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      // The scratch directory's name and the times differ between runs.
      std::string out = run.out;
      for (size_t at; (at = out.find(dir.path)) != std::string::npos;)
        out.replace(at, dir.path.size(), "@");
      outputs[with_mark] = out.substr(0, out.find(", 0."));
    }
    EXPECT_FALSE(outputs[0].empty());
    EXPECT_EQ(outputs[1], outputs[0]);
  }
  // Only before the first line: elsewhere it is a character like any other.
  const tool_run inside = run_lensbend({"trace"}, "0 0 -1\n" + mark + "0 0 -1\n");
  EXPECT_EQ(inside.status, 2);
  EXPECT_NE(inside.err.find("<stdin>:2: x: expected a number"), std::string::npos) << inside.err;
}

}  // namespace
}  // namespace refhost_test
