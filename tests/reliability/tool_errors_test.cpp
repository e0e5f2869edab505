// Bad input to lensbend, the rows the reference host's own table
// (tests/refhost/cli_errors_test.cpp) does not have: numbers given through
// --param and in trace input files, out-of-range integers, paths that are
// directories or not a shader, an output that cannot be created, declarations
// that end early, truncated libraries and files that are FIFOs or devices,
// and standard output that cannot be written. Each must give
// one line on stderr, exit status 2, and leave no file behind.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/files.h"

extern char **environ;

namespace {

struct tool_run {
  int status = -1;
  std::string out, err;
};

using test_support::line_count;
using test_support::read_file;
using test_support::scratch_dir;

// Runs lensbend with stdin from stdin_path and stdout to stdout_path ("-":
// standard output closed).
tool_run run(const std::vector<std::string> &args, const std::string &stdin_path,
             const std::string &stdout_path, const std::string &stderr_path) {
  std::vector<std::string> argv_text = {QLB_LENSBEND};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
  if (stdout_path == "-")
    posix_spawn_file_actions_addclose(&actions, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid;
  tool_run r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (stdout_path.rfind("/dev/", 0) != 0 && stdout_path != "-") r.out = read_file(stdout_path);
  r.err = read_file(stderr_path);
  return r;
}

struct bad_run {
  std::vector<std::string> args;   // "@" at the start of an argument: the scratch directory
  std::string message;             // must appear in the one line on stderr
  std::string input = "0 0 -1\n";  // standard input
};

std::string repeated(const std::string &text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

const std::string declaration_head =
    "declare shader color \"quLensBend\" (\n    scalar \"distortion\" default 0,\n";

TEST(ToolErrors, OneLineExitTwoNoOutput) {
  const std::vector<bad_run> cases = {
      // Numbers through --param, as through the named options.
      {{"trace", "--param", "distortion=nan"}, "expected a number, not NaN, found 'nan'"},
      {{"trace", "--param", "squeeze=1e999"}, "within float range, found '1e999'"},
      {{"trace", "--param", "quartic=0x"}, "expected a number, found '0x'"},
      {{"trace", "--param", "distortion="}, "expected a number, found ''"},
      {{"trace", "--param", "enable=2"}, "found '2'"},
      {{"trace", "--camera-rotate", "1e999"},
       "--camera-rotate: expected a number within float range"},
      {{"render", "--width", "99999999999999999999"},
       "--width: expected an integer from 1 to 16384"},
      {{"render", "--height", "-1"}, "--height: expected an integer from 1 to"},
      {{"trace", "--threads", "0"}, "--threads: expected an integer from 1 to"},
      // Lens values no picture is made of, through --param too; negative
      // zero is zero (a warning, not an error).
      {{"render", "--param", "squeeze=-1e-30"}, "squeeze is negative (-1e-30)"},
      {{"render", "--aspect", "-0x1p-149"}, "aspect is negative (-1e-45)"},
      {{"render", "--param", "distortion=0.1", "--param", "distortion=0.1"},
       "parameter distortion given twice (--param distortion=0.1, then --param distortion=0.1)"},
      {{"render", "--squeeze", "2", "--param=squeeze=2"}, "parameter squeeze given twice"},
      {{"render", "-q", "--quiet"}, "--quiet given twice (-q, then --quiet)"},
      {{"trace", "--decimal=yes"}, "--decimal takes no value"},
      {{"trace", "--samples", "2"}, "--samples is not an option of trace"},
      {{"trace", "--inptu", "x"}, "did you mean --input?"},
      // Output names unlike the PNG written, whatever the directory part.
      {{"render", "-o", "@/out.png.tmp"}, "so the name must end in .png"},
      {{"render", "-o", "@/out.png/"}, "so the name must end in .png"},
      {{"render", "-o", "@/.png.d/out.exr"}, "so the name must end in .png"},
      // Numbers in a trace input.
      {{"trace"},
       "<stdin>:2: y: expected a number within float range, found '1e999'",
       "0 0 -1\n0 1e999 -1\n"},
      {{"trace"}, "<stdin>:1: x: expected a number, found '0x'", "0x 0 -1\n"},
      {{"trace"}, "<stdin>:1: z: expected a finite number, found 'inf'", "0 0 inf\n"},
      {{"trace", "--input", "@/dirs.txt"},
       "dirs.txt:1: expected three numbers, found 4 in '1 2 3 4'"},
      // The bad line quoted on one line: control bytes escaped, long lines cut.
      {{"trace"},
       "<stdin>:1: z: expected a number, found '-1\\x1b' in '0\t0 -1\\x1b'",
       "0\t0 -1\x1b\n"},
      {{"trace"},
       "found 40 in '1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 ...'",
       repeated("1 ", 40) + "\r\n"},
      // Paths that name the wrong kind of thing.
      {{"trace", "--module", "@"}, "cannot load module '"},
      {{"trace", "--module", QLB_NOT_A_SHADER}, "undefined symbol: quLensBend_version"},
      {{"trace", "--declaration", "@"}, "cannot read declaration '"},
      // A library cut short is refused before the loader maps it (a bus
      // error otherwise), wherever the cut falls; and what is no file is
      // refused without waiting on it.
      {{"trace", "--module", "@/cut_4096.so"},
       "cannot load module '@/cut_4096.so': truncated or corrupt: the file ends at byte 4096, "
       "before the end of segment"},
      {{"trace", "--module", "@/cut_100.so"},
       "the file ends at byte 100, before the end of its program headers"},
      {{"trace", "--module", "@/cut_end.so"}, "before the end of its section headers"},
      {{"trace", "--module", "@/stdin.txt"}, "not an ELF library (no ELF header)"},
      {{"trace", "--module", "@/fifo"}, "cannot load module '@/fifo': it is a FIFO, not a library"},
      {{"trace", "--module", "/dev/null"}, "it is a device, not a library file"},
      {{"trace", "--declaration", "@/fifo"}, "cannot read declaration '@/fifo': it is a FIFO"},
      {{"trace", "--declaration", "/dev/zero"}, "it is a device, not a file"},
      {{"render", "-o", ""}, "output path is empty"},
      {{"render", "-o", "/proc/qlb_cannot_create.png"},
       "cannot write '/proc/qlb_cannot_create.png'"},
      // Declarations that stop early.
      {{"trace", "--declaration", "@/empty.mi"}, "empty.mi:1:1: expected 'declare'"},
      {{"trace", "--declaration", "@/cut.mi"}, "cut.mi:3:1: "},
  };
  std::vector<bad_run> all = cases;
  // A file that exists but cannot be read. Root reads it all the same, so
  // this row runs only for other users.
  if (geteuid() != 0) {
    all.push_back({{"trace", "--input", "@/locked.txt"}, "cannot read input '"});
    all.push_back({{"trace", "--declaration", "@/locked.txt"}, "cannot read declaration '"});
  }
  for (const bad_run &c : all) {
    scratch_dir dir;
    dir.write("empty.mi", "");
    dir.write("cut.mi", declaration_head);
    dir.write("dirs.txt", "1 2 3 4\n");
    dir.write("stdin.txt", c.input);
    dir.write("locked.txt", "0 0 -1\n");
    chmod((dir.path + "/locked.txt").c_str(), 0);
    const std::string module = read_file(QLB_MODULE_PATH);
    ASSERT_GT(module.size(), 8192u);
    dir.write("cut_4096.so", module.substr(0, 4096));
    dir.write("cut_100.so", module.substr(0, 100));
    dir.write("cut_end.so", module.substr(0, module.size() - 1));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    const std::vector<std::string> before = dir.entries();

    std::vector<std::string> args;
    for (std::string a : c.args) {
      if (a.rfind("@", 0) == 0) a = dir.path + a.substr(1);
      args.push_back(a);
    }
    if (args[0] == "render") {
      args.insert(args.end(), {"--width", "16", "--height", "8"});
      if (std::find(args.begin(), args.end(), "-o") == args.end())
        args.insert(args.end(), {"-o", dir.path + "/out.png"});
    }
    std::string shown;
    for (const std::string &a : args) shown += " [" + a + "]";
    SCOPED_TRACE("lensbend" + shown);

    const std::string out_path = dir.path + ".out", err_path = dir.path + ".err";
    const tool_run r = run(args, dir.path + "/stdin.txt", out_path, err_path);
    unlink(err_path.c_str());
    unlink(out_path.c_str());

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("lensbend: ", 0), 0u) << r.err;
    std::string message = c.message;
    for (size_t at; (at = message.find("'@")) != std::string::npos;)
      message.replace(at + 1, 1, dir.path);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    dir.write("stdin.txt", c.input);  // already there: entries unchanged
    EXPECT_EQ(dir.entries(), before) << "left a file behind";
  }
}

// Standard output full (/dev/full: ENOSPC) or closed (>&-): what a command
// prints is lost, and the user must be told so, not given exit status 0.
// A file the command writes is made all the same; only its summary is lost.
TEST(ToolErrors, StandardOutputThatCannotBeWrittenIsReported) {
  const std::vector<std::vector<std::string>> commands = {
      {"trace", "--distortion", "0.1"},
      {"info", "--json"},
      {"info", "--width", "64", "--height", "32"},
      {"render", "--width", "16", "--height", "8", "-o", "@/out.png"},
      {"map", "--direction", "redistort", "--width", "16", "--height", "8", "-o", "@/out.exr"},
      {"--help"},
      {"render", "--help"},
  };
  for (const std::string &out : {std::string("/dev/full"), std::string("-")}) {
    for (const std::vector<std::string> &command : commands) {
      scratch_dir dir;
      dir.write("stdin.txt", "0 0 -1\n0.1 0.1 -1\n");
      std::vector<std::string> args;
      std::string shown;
      for (std::string a : command) {
        if (a.rfind("@", 0) == 0) a = dir.path + a.substr(1);
        args.push_back(a);
        shown += " " + a;
      }
      SCOPED_TRACE("lensbend" + shown + (out == "-" ? " >&-" : " > " + out));
      const std::string err_path = dir.path + ".err";
      const tool_run r = run(args, dir.path + "/stdin.txt", out, err_path);
      unlink(err_path.c_str());
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(line_count(r.err), 1) << "stderr: '" << r.err << "'";
      EXPECT_EQ(r.err.rfind("lensbend: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(out == "-" ? strerror(EBADF) : strerror(ENOSPC)), std::string::npos)
          << r.err;
    }
  }
}

}  // namespace
