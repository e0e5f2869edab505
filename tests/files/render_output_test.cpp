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

// Pipes and sockets named through /dev: the name leads to "pipe:[...]" or
// "socket:[...]", no file to replace, so the PNG is written down the
// descriptor itself; the summary then goes to standard error, out of the
// PNG's way.
TEST(RenderOutput, PipesNamedThroughDevAreWrittenThrough) {
  scratch_dir dir;
  const std::string render =
      std::string("'") + QLB_LENSBEND + "' render --width 32 --height 24 --distortion 0.1 -o ";
  const struct {
    std::string shell_command;  // leaves the PNG in received.png, stderr in err
  } cases[] = {
      {render + "/dev/stdout 2>err | cat > received.png"},
      {render + "/dev/fd/1 2>err | cat > received.png"},
      {render + "/proc/self/fd/1 2>err | cat > received.png"},
      // Not standard output: the summary stays there. bash waits for the
      // substitution's reader ($!).
      {render + ">(cat > received.png) >err; wait $!"},
      // A socket as standard output, as some job runners give: no path to
      // connect to, only the descriptor.
      {"python3 -c 'import socket,subprocess,sys; a,b=socket.socketpair(); "
       "p=subprocess.Popen(sys.argv[1:],stdout=a); a.close(); "
       "open(\"received.png\",\"wb\").write(b.makefile(\"rb\").read()); "
       "sys.exit(p.wait())' " +
       render.substr(0, render.size() - 4) + " -o /dev/stdout 2>err"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shell_command);
    unlink(dir.file("received.png").c_str());
    // The command as one argument of bash, its own quotes escaped.
    std::string quoted;
    for (char ch : c.shell_command)
      quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    const int raw = system(("cd '" + dir.path + "' && bash -c '" + quoted + "'").c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << read_file(dir.file("err"));
    expect_png_32x24(dir.file("received.png"));
    const std::string err = read_file(dir.file("err"));
    EXPECT_EQ(line_count(err), 1) << err;
    EXPECT_NE(err.find(": 32x24, distortion 0.1"), std::string::npos) << err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"err", "received.png"}));
  }
}
