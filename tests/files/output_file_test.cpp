// The output writer on every kind of target, for PNG and EXR alike: what is
// written where, what stays (links, FIFOs, device nodes, modes, owners), and
// that an error leaves the target as it was with no file beside it. Every
// target lives in a scratch directory; the system's own /dev is never used.
#include "files/output_file.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/exr_file.h"
#include "files/png_file.h"
#include "tests/files/fifo_reader.h"
#include "tests/refhost/run_tool.h"

namespace {

using refhost_test::read_file;
using refhost_test::scratch_dir;

constexpr int W = 5, H = 3;

// One output format: writes its fixed image to an output, and checks that
// a file holds exactly that image.
struct format {
  const char *name;
  std::function<void(const files::output_file &)> write;
  std::function<void(const std::string &)> expect_image_in;
};

std::vector<unsigned char> rgb_pixels() {
  std::vector<unsigned char> rgb(W * H * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 37 + 11);
  return rgb;
}

void expect_png(const std::string &path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << path << ": " << png.message;
  EXPECT_EQ(png.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
  ASSERT_EQ(png.width, static_cast<png_uint_32>(W));
  ASSERT_EQ(png.height, static_cast<png_uint_32>(H));
  std::vector<unsigned char> read(W * H * 3);
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, read.data(), 0, nullptr)) << png.message;
  EXPECT_EQ(read, rgb_pixels());
}

// Values half floats could not hold: the channels must be 32-bit.
std::vector<float> plane(int channel) {
  std::vector<float> p(W * H);
  for (int i = 0; i < W * H; ++i) p[i] = (i + 1) * 0.1f + channel * 70000.0f + 1e-8f * i;
  return p;
}
const std::vector<float> exr_r = plane(0), exr_g = plane(1), exr_a = plane(2);

files::exr_image exr_fixture() {
  files::exr_image image;
  image.width = W;
  image.height = H;
  image.channels = {{"R", exr_r.data()}, {"G", exr_g.data()}, {"A", exr_a.data()}};
  image.strings = {{"qlbDirection", "undistort"}};
  image.floats = {{"qlbDistortion", 0.125f}};
  return image;
}

void expect_exr(const std::string &path) {
  try {
    Imf::InputFile file(path.c_str());
    const Imf::Header &header = file.header();
    const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(W - 1, H - 1));
    EXPECT_EQ(header.dataWindow(), window);
    EXPECT_EQ(header.displayWindow(), window);
    EXPECT_EQ(header.compression(), Imf::ZIP_COMPRESSION);
    int channels = 0;
    for (auto c = header.channels().begin(); c != header.channels().end(); ++c, ++channels)
      EXPECT_EQ(c.channel().type, Imf::FLOAT) << c.name();
    EXPECT_EQ(channels, 3);
    const auto *direction = header.findTypedAttribute<Imf::StringAttribute>("qlbDirection");
    ASSERT_NE(direction, nullptr);
    EXPECT_EQ(direction->value(), "undistort");
    const auto *distortion = header.findTypedAttribute<Imf::FloatAttribute>("qlbDistortion");
    ASSERT_NE(distortion, nullptr);
    EXPECT_EQ(distortion->value(), 0.125f);

    std::vector<float> r(W * H), g(W * H), a(W * H);
    Imf::FrameBuffer frame;
    for (auto [name, p] :
         {std::pair<const char *, std::vector<float> *>{"R", &r}, {"G", &g}, {"A", &a}})
      frame.insert(name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(p->data()), sizeof(float),
                                    W * sizeof(float)));
    file.setFrameBuffer(frame);
    file.readPixels(0, H - 1);
    // Bits, not values: the file must hold the floats given.
    EXPECT_EQ(memcmp(r.data(), exr_r.data(), r.size() * sizeof(float)), 0);
    EXPECT_EQ(memcmp(g.data(), exr_g.data(), g.size() * sizeof(float)), 0);
    EXPECT_EQ(memcmp(a.data(), exr_a.data(), a.size() * sizeof(float)), 0);
  } catch (const std::exception &e) {
    ADD_FAILURE() << path << ": " << e.what();
  }
}

const format formats[] = {
    {"PNG",
     [](const files::output_file &out) {
       const std::vector<unsigned char> rgb = rgb_pixels();
       files::write_png(out, W, H, rgb.data());
     },
     expect_png},
    {"EXR", [](const files::output_file &out) { files::write_exr(out, exr_fixture()); },
     expect_exr},
};

struct stat status_of(const std::string &path) {
  struct stat s = {};
  EXPECT_EQ(lstat(path.c_str(), &s), 0) << path << ": " << strerror(errno);
  return s;
}

std::string error_of(const std::function<void()> &f) {
  try {
    f();
  } catch (const files::error &e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> entries_of(const std::string &directory) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(directory))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Scratch directory holding one old file, "old.bin".
struct target_dir : scratch_dir {
  target_dir() { write("old.bin", "old contents"); }
};

TEST(OutputFile, RegularFilesAndLinks) {
  for (const format &f : formats) {
    SCOPED_TRACE(f.name);
    {
      SCOPED_TRACE("new file: the usual mode under the umask");
      target_dir dir;
      const mode_t before = umask(027);
      f.write(files::output_file(dir.file("new.out")));
      umask(before);
      f.expect_image_in(dir.file("new.out"));
      EXPECT_EQ(status_of(dir.file("new.out")).st_mode & 07777, 0640u);
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"new.out", "old.bin"}));
    }
    {
      SCOPED_TRACE("existing 0640 file: replaced, its mode (and owner, as root) kept");
      target_dir dir;
      const std::string path = dir.file("old.bin");
      ASSERT_EQ(chmod(path.c_str(), 0640), 0);
      const bool root = geteuid() == 0;
      if (root) {
        ASSERT_EQ(chown(path.c_str(), 4321, 8765), 0);
      }
      const ino_t old_inode = status_of(path).st_ino;
      f.write(files::output_file(path));
      f.expect_image_in(path);
      const struct stat now = status_of(path);
      EXPECT_EQ(now.st_mode & 07777, 0640u);
      EXPECT_NE(now.st_ino, old_inode) << "replaced by rename, not rewritten in place";
      if (root) {
        EXPECT_EQ(now.st_uid, 4321u);
        EXPECT_EQ(now.st_gid, 8765u);
      }
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.bin"});
    }
    {
      SCOPED_TRACE("link to a file: the file replaced, the link stays");
      target_dir dir;
      ASSERT_EQ(chmod(dir.file("old.bin").c_str(), 0600), 0);
      ASSERT_EQ(symlink("old.bin", dir.file("link.out").c_str()), 0);
      ASSERT_EQ(symlink("link.out", dir.file("link2.out").c_str()), 0);
      f.write(files::output_file(dir.file("link2.out")));
      EXPECT_TRUE(S_ISLNK(status_of(dir.file("link.out")).st_mode));
      EXPECT_TRUE(S_ISLNK(status_of(dir.file("link2.out")).st_mode));
      f.expect_image_in(dir.file("old.bin"));
      EXPECT_EQ(status_of(dir.file("old.bin")).st_mode & 07777, 0600u);
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.out", "link2.out", "old.bin"}));
    }
    {
      SCOPED_TRACE("dangling link: its target created, in the target's directory");
      target_dir dir;
      ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
      ASSERT_EQ(symlink("sub/made.out", dir.file("link.out").c_str()), 0);
      f.write(files::output_file(dir.file("link.out")));
      EXPECT_TRUE(S_ISLNK(status_of(dir.file("link.out")).st_mode));
      f.expect_image_in(dir.file("sub/made.out"));
      EXPECT_EQ(entries_of(dir.file("sub")), std::vector<std::string>{"made.out"});
    }
  }
}

TEST(OutputFile, FifoWrittenThroughToItsReader) {
  for (const format &f : formats) {
    SCOPED_TRACE(f.name);
    target_dir dir;
    const std::string fifo = dir.file("pipe.out"), received = dir.file("received");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Checked without opening: no reader yet, and the check must not wait.
    const files::output_file out(fifo);
    const pid_t reader = files_test::fork_fifo_reader(fifo, received);
    ASSERT_GE(reader, 0);
    f.write(out);
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode)) << "the FIFO must stay";
    f.expect_image_in(received);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"old.bin", "pipe.out", "received"}));
  }
}

TEST(OutputFile, FifoWhoseReaderLeavesIsAnErrorNotASignal) {
  target_dir dir;
  const std::string fifo = dir.file("pipe.out");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    alarm(10);
    const int in = open(fifo.c_str(), O_RDONLY);
    char byte;
    _exit(in >= 0 && read(in, &byte, 1) == 1 ? 0 : 1);  // one byte, then gone
  }
  // More than a pipe holds, so the writer meets the closed end.
  const std::vector<unsigned char> big(8 << 20, 7);
  // SIGPIPE as a process has it by default (a parent may have ignored it).
  void (*handler)(int) = signal(SIGPIPE, SIG_DFL);
  const std::string why = error_of([&] { files::write_file(fifo, big.data(), big.size()); });
  signal(SIGPIPE, handler);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_EQ(why, "cannot write '" + fifo + "': " + strerror(EPIPE));
  EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
}

TEST(OutputFile, SocketWrittenThroughToItsListener) {
  for (const format &f : formats) {
    SCOPED_TRACE(f.name);
    target_dir dir;
    const std::string path = dir.file("socket.out");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::string received;
    std::thread accepting([&] {
      // Gone after ten seconds if no writer connects (one that replaced it).
      pollfd waiting = {listener, POLLIN, 0};
      if (poll(&waiting, 1, 10000) != 1) return;
      const int peer = accept(listener, nullptr, nullptr);
      char buffer[4096];
      ssize_t n;
      while (peer >= 0 && (n = read(peer, buffer, sizeof buffer)) > 0) received.append(buffer, n);
      if (peer >= 0) close(peer);
    });
    f.write(files::output_file(path));
    accepting.join();
    close(listener);
    EXPECT_TRUE(S_ISSOCK(status_of(path).st_mode));
    dir.write("received", received);
    f.expect_image_in(dir.file("received"));
  }
}

// Device nodes made here, never the system's: /dev/null's and /dev/full's
// numbers on a node in the scratch directory.
TEST(OutputFile, CharacterDeviceWrittenThrough) {
  target_dir dir;
  const std::string null_node = dir.file("null.out"), full_node = dir.file("full.out");
  if (mknod(null_node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod(full_node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make device nodes here (" << strerror(errno) << "): run as root";
  const int probe = open(null_node.c_str(), O_WRONLY);
  if (probe < 0)
    GTEST_SKIP() << "device nodes unusable here (" << strerror(errno) << "): nodev mount?";
  close(probe);
  for (const format &f : formats) {
    SCOPED_TRACE(f.name);
    f.write(files::output_file(null_node));
    EXPECT_EQ(error_of([&] { f.write(files::output_file(full_node)); }),
              "cannot write '" + full_node + "': " + strerror(ENOSPC));
    for (const auto &[node, minor] :
         {std::pair<std::string, unsigned>{null_node, 3}, {full_node, 7}}) {
      const struct stat s = status_of(node);
      EXPECT_TRUE(S_ISCHR(s.st_mode)) << node << " must stay a device";
      EXPECT_EQ(s.st_rdev, makedev(1, minor)) << node;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"full.out", "null.out", "old.bin"}));
  }
}

TEST(OutputFile, ErrorsNameThePathAndLeaveNothing) {
  for (const format &f : formats) {
    SCOPED_TRACE(f.name);
    target_dir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub", dir.file("dirlink").c_str()), 0);
    ASSERT_EQ(symlink("gone/x.out", dir.file("nowhere").c_str()), 0);
    ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
    const struct {
      std::string path, message;
    } cases[] = {
        {dir.file("sub"), "cannot write '" + dir.file("sub") + "': it is a directory"},
        {dir.file("dirlink"), "it is a directory"},
        {dir.file("missing/x.out"), "cannot write '" + dir.file("missing/x.out") +
                                        "': cannot create a file in '" + dir.file("missing") +
                                        "': " + strerror(ENOENT)},
        {dir.file("nowhere"), "'" + dir.file("nowhere") + "' (a link to '" + dir.path +
                                  "/gone/x.out'): cannot create a file"},
        {dir.file("old.bin/x.out"), strerror(ENOTDIR)},
        {dir.file("loop"), strerror(ELOOP)},
        {"", "output path is empty"},
    };
    const std::vector<std::string> before = dir.entries();
    for (const auto &c : cases) {
      SCOPED_TRACE(c.path);
      // Found when the output is named, before any work; and again when written.
      const std::string early = error_of([&] { files::output_file out(c.path); });
      EXPECT_NE(early.find(c.message), std::string::npos) << early;
      EXPECT_EQ(early.find('\n'), std::string::npos);
      EXPECT_EQ(early.find("Success"), std::string::npos);
      const std::string late = error_of([&] { files::write_file(c.path, "x", 1); });
      EXPECT_NE(late.find(c.message), std::string::npos) << late;
    }
    EXPECT_EQ(dir.entries(), before);
    EXPECT_EQ(read_file(dir.file("old.bin")), "old contents");
  }
}

// A write that fails halfway (the file size limit here; a full disk alike)
// leaves the old file whole and no temporary beside it, and says why.
TEST(OutputFile, FailedWriteLeavesTheOldFile) {
  for (const format &f : formats) {
    SCOPED_TRACE(f.name);
    target_dir dir;
    const files::output_file out(dir.file("old.bin"));
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 40;
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string why = error_of([&] { f.write(out); });
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(why, "cannot write '" + dir.file("old.bin") + "': " + strerror(EFBIG));
    EXPECT_EQ(read_file(dir.file("old.bin")), "old contents");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.bin"});
  }
}

// What `fn` says (its error, or "" when it succeeds) run in a child that is
// the unprivileged user `nobody`; "skip: ..." when no child can become it.
std::string error_as_nobody(const std::function<void()> &fn) {
  int result[2];
  if (pipe(result) != 0) return "skip: no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    std::string why;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      why = "skip: cannot become nobody: " + std::string(strerror(errno));
    else
      why = error_of(fn);
    if (write(result[1], why.data(), why.size()) < 0) _exit(1);
    _exit(0);
  }
  close(result[1]);
  std::string why;
  char buffer[512];
  ssize_t n;
  while ((n = read(result[0], buffer, sizeof buffer)) > 0) why.append(buffer, n);
  close(result[0]);
  waitpid(child, nullptr, 0);
  return why;
}

// Another user's read-only file, in a directory everybody may write: the
// directory would let the file be replaced by rename, but the process could
// not open it for writing, so it is not its to replace (cp refuses alike).
// As root the test drops to `nobody` in a child; as another user its own
// read-only file stands in, which it may not write either.
TEST(OutputFile, ReadOnlyFileOfAnotherUserIsNotReplaced) {
  scratch_dir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  const std::string open_dir = dir.file("shared");
  ASSERT_EQ(mkdir(open_dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);
  const std::string locked = open_dir + "/theirs.png", mine = open_dir + "/mine.png";
  dir.write("shared/theirs.png", "their contents");
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  dir.write("shared/mine.png", "old");
  if (geteuid() == 0) {
    ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod(mine.c_str(), 0644), 0);
  const struct stat before = status_of(locked);

  const std::string early = error_as_nobody([&] { files::output_file out(locked); });
  if (early.rfind("skip: ", 0) == 0) GTEST_SKIP() << early;
  EXPECT_EQ(early, "cannot write '" + locked + "': " + strerror(EACCES));
  const std::string late = error_as_nobody([&] { files::write_file(locked, "new", 3); });
  EXPECT_EQ(late, "cannot write '" + locked + "': " + strerror(EACCES));
  // The user's own file beside it is replaced as ever.
  EXPECT_EQ(error_as_nobody([&] { files::write_file(mine, "new", 3); }), "");
  EXPECT_EQ(read_file(mine), "new");

  const struct stat after = status_of(locked);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(read_file(locked), "their contents");
  EXPECT_EQ(entries_of(open_dir), (std::vector<std::string>{"mine.png", "theirs.png"}));
}

TEST(ExrFile, BadImagesAreErrorsNamingThePath) {
  const std::vector<std::pair<std::function<void(files::exr_image &)>, std::string>> cases = {
      {[](files::exr_image &i) { i.width = 0; }, "at least one pixel, found 0x3"},
      {[](files::exr_image &i) { i.channels.clear(); }, "at least one channel"},
      {[](files::exr_image &i) { i.channels[1].name = "R"; }, "channel 'R' given twice"},
      {[](files::exr_image &i) { i.channels[0].pixels = nullptr; }, "no pixels"},
      {[](files::exr_image &i) {
         i.strings.push_back({"compression", "none"});
       },
       "attribute 'compression' is given twice or is the header's own"},
      {[](files::exr_image &i) {
         i.floats.push_back({"qlbDirection", 1});
       },
       "'qlbDirection'"},
  };
  target_dir dir;
  const files::output_file out(dir.file("old.bin"));
  for (const auto &[spoil, message] : cases) {
    SCOPED_TRACE(message);
    files::exr_image image = exr_fixture();
    spoil(image);
    const std::string why = error_of([&] { files::write_exr(out, image); });
    EXPECT_EQ(why.rfind("cannot write '" + dir.file("old.bin") + "': ", 0), 0u) << why;
    EXPECT_NE(why.find(message), std::string::npos) << why;
  }
  EXPECT_EQ(read_file(dir.file("old.bin")), "old contents");
}

}  // namespace
