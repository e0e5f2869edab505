// A map sequence cut short, as on a render farm: the task killed while a
// frame is written, or a frame that cannot be written (a full disk). Each
// frame is whole or absent, the old file of the frame being written stays,
// no temporary is left, and the reason names the frame.
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/refhost/run_tool.h"

namespace map_test {
namespace {

using refhost_test::line_count;
using refhost_test::read_file;
using refhost_test::run_lensbend;
using refhost_test::scratch_dir;
using refhost_test::tool_run;

const std::string six_frames = "frame,distortion\n1,0.01\n2,0.02\n3,0.03\n4,0.04\n5,0.05\n6,0.06\n";

std::vector<std::string> map_args(const scratch_dir &dir) {
  return {"map",      "--direction",     "redistort", "--width",          "64", "--height", "32",
          "--frames", dir.file("t.csv"), "-o",        dir.file("m.#.exr")};
}

// A whole EXR of the sequence's size.
void expect_whole_map(const std::string &path) {
  try {
    Imf::InputFile file(path.c_str());
    EXPECT_TRUE(file.isComplete()) << path;
    EXPECT_EQ(file.header().dataWindow().max.x, 63) << path;
  } catch (const std::exception &e) {
    ADD_FAILURE() << path << ": " << e.what();
  }
}

// Runs lensbend stopped in the middle of its Nth file (the writer's test
// hook stops it with the temporary written, before the rename), sends it
// `signal_number`, lets it go on, and returns how it ended.
int killed_while_writing(const std::vector<std::string> &args, int nth, int signal_number,
                         const scratch_dir &dir, std::vector<std::string> *during) {
  const pid_t child = fork();
  if (child == 0) {
    // As a farm starts a task: the signals at their defaults, none blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    const std::string hook = "QLB_TEST_STOP_IN_WRITE=" + std::to_string(nth);
    putenv(const_cast<char *>(hook.c_str()));
    if (!freopen(dir.file("out").c_str(), "w", stdout) ||
        !freopen(dir.file("err").c_str(), "w", stderr))
      _exit(127);
    std::vector<std::string> text = {QLB_LENSBEND};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : text) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  alarm(60);  // a child that never stops fails the test instead of holding it
  waitpid(child, &status, WUNTRACED);
  if (!WIFSTOPPED(status)) {
    ADD_FAILURE() << "lensbend did not stop in its write: status " << status << ", "
                  << read_file(dir.file("err"));
    alarm(0);
    return -1;
  }
  *during = dir.entries();
  kill(child, signal_number);
  kill(child, SIGCONT);
  waitpid(child, &status, 0);
  alarm(0);
  return status;
}

TEST(MapSequence, SignalDuringAWriteRemovesTheTemporaryAndEndsByTheSignal) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    scratch_dir dir;
    dir.write("t.csv", six_frames);
    dir.write("m.3.exr", "the old frame 3");
    std::vector<std::string> during;
    const int status = killed_while_writing(map_args(dir), 3, signal_number, dir, &during);
    // While it wrote frame 3, its temporary lay beside the old file.
    bool temporary = false;
    for (const std::string &name : during) temporary |= name.rfind(".m.3.exr.tmp-", 0) == 0;
    EXPECT_TRUE(temporary) << "no temporary while writing";

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"err", "m.1.exr", "m.2.exr", "m.3.exr", "out", "t.csv"}));
    expect_whole_map(dir.file("m.1.exr"));
    expect_whole_map(dir.file("m.2.exr"));
    EXPECT_EQ(read_file(dir.file("m.3.exr")), "the old frame 3");
    EXPECT_EQ(line_count(read_file(dir.file("out"))), 2) << "the summaries of frames 1 and 2";
  }
}

TEST(MapSequence, SignalDuringASingleWriteLeavesTheOldFile) {
  scratch_dir dir;
  dir.write("one.exr", "old map");
  std::vector<std::string> during;
  const int status =
      killed_while_writing({"map", "--direction", "undistort", "--distortion", "0.1", "--width",
                            "64", "--height", "32", "-o", dir.file("one.exr")},
                           1, SIGTERM, dir, &during);
  EXPECT_EQ(during.size(), 4u) << "err, one.exr, out and the temporary";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"err", "one.exr", "out"}));
  EXPECT_EQ(read_file(dir.file("one.exr")), "old map");
}

// A frame that cannot be written: its name a link to a full device, as a
// full disk would fail it. The frames before it stay, the ones after are
// not made, and the one line says which is which.
TEST(MapSequence, FailedFrameIsNamedWithTheFramesWritten) {
  const struct {
    int failing;
    std::string written, not_written;
  } cases[] = {{6, "1-5", "6"}, {3, "1-2", "3-6"}, {1, "none", "1-6"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.failing);
    scratch_dir dir;
    dir.write("t.csv", six_frames);
    const std::string failing = dir.file("m." + std::to_string(c.failing) + ".exr");
    ASSERT_EQ(symlink("/dev/full", failing.c_str()), 0);
    const tool_run run = run_lensbend(map_args(dir));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(line_count(run.err), 1) << run.err;
    EXPECT_EQ(run.err, "lensbend: frame " + std::to_string(c.failing) + " (" +
                           std::to_string(c.failing) + " of 6): cannot write '" + failing +
                           "' (a link to '/dev/full'): " + strerror(ENOSPC) + "; frames written: " +
                           c.written + "; not written: " + c.not_written + "\n");
    EXPECT_EQ(line_count(run.out), c.failing - 1) << "a summary for each frame written";
    for (int frame = 1; frame <= 6; ++frame) {
      const std::string path = dir.file("m." + std::to_string(frame) + ".exr");
      if (frame < c.failing) {
        expect_whole_map(path);
      } else if (frame > c.failing) {
        EXPECT_NE(access(path.c_str(), F_OK), 0) << path << " made after the failure";
      }
    }
    EXPECT_EQ(dir.entries().size(), 1u + c.failing) << "t.csv, the frames before, the link";
  }
}

}  // namespace
}  // namespace map_test
