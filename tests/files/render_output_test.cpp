// lensbend render's PNG on the kinds of target a user names with -o: the
// command as a user runs it, its exit status and what is left on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/files/fifo_reader.h"
#include "tests/refhost/run_tool.h"

namespace {

using refhost_test::line_count;
using refhost_test::read_file;
using refhost_test::run_lensbend;
using refhost_test::scratch_dir;
using refhost_test::tool_run;

tool_run render_to(const std::string &path) {
  return run_lensbend(
      {"render", "--width", "32", "--height", "24", "--distortion", "0.1", "-o", path});
}

void expect_png_32x24(const std::string &path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << path << ": " << png.message;
  EXPECT_EQ(png.width, 32u);
  EXPECT_EQ(png.height, 24u);
  png_image_free(&png);
}

mode_t mode_of(const std::string &path) {
  struct stat s = {};
  EXPECT_EQ(lstat(path.c_str(), &s), 0) << path;
  return s.st_mode;
}

TEST(RenderOutput, LinksAndModesKept) {
  scratch_dir dir;
  dir.write("real.png", "old");
  ASSERT_EQ(chmod(dir.file("real.png").c_str(), 0640), 0);
  ASSERT_EQ(symlink("real.png", dir.file("link.png").c_str()), 0);
  const tool_run run = render_to(dir.file("link.png"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(S_ISLNK(mode_of(dir.file("link.png"))));
  EXPECT_EQ(mode_of(dir.file("real.png")) & 07777, 0640u);
  expect_png_32x24(dir.file("real.png"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.png", "real.png"}));
}

TEST(RenderOutput, FifoReaderGetsThePng) {
  scratch_dir dir;
  const std::string fifo = dir.file("pipe.png"), received = dir.file("received.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const pid_t reader = files_test::fork_fifo_reader(fifo, received);
  ASSERT_GE(reader, 0);
  const tool_run run = render_to(fifo);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
  expect_png_32x24(received);
}

// The node of a full device in the scratch directory: the failure reported,
// the node left a device.
TEST(RenderOutput, FullDeviceIsAnErrorAndStays) {
  scratch_dir dir;
  const std::string node = dir.file("full");
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node (" << strerror(errno) << "): run as root";
  const tool_run run = render_to(node);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(line_count(run.err), 1) << run.err;
  EXPECT_EQ(run.err, "lensbend: cannot write '" + node + "': " + strerror(ENOSPC) + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(S_ISCHR(mode_of(node)));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"full"});
}

}  // namespace
