// lensbend trace as a stream: lines out while the input still flows, in
// order across blocks, in a small address space, and a bad line far into a
// long input named at its place. Then memory the system will not give, as
// every command names it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/refhost/run_tool.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QLB_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QLB_UNDER_SANITIZER 1
#endif

namespace refhost_test {
namespace {

// lensbend (trace unless the arguments start with another command) with
// pipes on standard input and output, standard error collected;
// `address_space` > 0 limits the child's (RLIMIT_AS, bytes).
struct trace_child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;

  explicit trace_child(std::vector<std::string> args, rlim_t address_space = 0) {
    int to[2], from[2], errs[2];
    if (pipe(to) || pipe(from) || pipe(errs)) return;
    const char *commands[] = {"render", "map", "info"};
    bool command = false;
    for (const char *c : commands) command = command || (!args.empty() && args[0] == c);
    if (!command) args.insert(args.begin(), "trace");
    args.insert(args.begin(), QLB_LENSBEND);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      if (address_space) {
        const rlimit limit{address_space, address_space};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
      }
      if (dup2(to[0], 0) < 0 || dup2(from[1], 1) < 0 || dup2(errs[1], 2) < 0) _exit(127);
      for (int fd : {to[0], to[1], from[0], from[1], errs[0], errs[1]}) close(fd);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    close(errs[1]);
    in = to[1];
    out = from[0];
    err = errs[0];
  }
  ~trace_child() {
    for (int fd : {in, out, err})
      if (fd >= 0) close(fd);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  void write_all(const std::string &text) {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(in, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void close_input() {
    close(in);
    in = -1;
  }
  // One line of standard output, waiting at most `seconds`; "" on timeout.
  std::string read_line(int seconds) {
    std::string line;
    char c;
    while (line.empty() || line.back() != '\n') {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, seconds * 1000) <= 0 || read(out, &c, 1) != 1) return "";
      line += c;
    }
    return line;
  }
  static std::string read_rest(int fd) {
    std::string text;
    char buffer[1 << 16];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  // Feeds `text` from another thread while collecting both outputs; the
  // exit status (-1 when killed).
  int run(const std::string &text, std::string *stdout_text, std::string *stderr_text) {
    // A child that stops reading (a bad line) must end the feeding, not
    // this process.
    signal(SIGPIPE, SIG_IGN);
    std::thread feeder([&] {
      write_all(text);
      close_input();
    });
    std::thread errors([&] { *stderr_text = read_rest(err); });
    *stdout_text = read_rest(out);
    feeder.join();
    errors.join();
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// A traced line comes out before the input ends: a renderer's wrapper or a
// person can talk to trace line by line.
TEST(TraceStream, AnswersEachLineBeforeTheInputEnds) {
  trace_child child({"--decimal", "--enable", "off"});
  ASSERT_GT(child.pid, 0);
  child.write_all("0.1 0.2 -1\n");
  EXPECT_EQ(child.read_line(20), "0.1 0.2 -1\n");
  child.write_all("# a comment, then a second line\n0 0.5 -1\n");
  EXPECT_EQ(child.read_line(20), "0 0.5 -1\n");
  std::string out, err;
  EXPECT_EQ(child.run("", &out, &err), 0) << err;
  EXPECT_EQ(out, "");
}

// Many blocks: every line in input order, and a bad line far in is named by
// its own line number, after the blocks before it were written.
TEST(TraceStream, KeepsOrderAndLineNumbersAcrossBlocks) {
  std::string input;
  const int lines = 150000;  // about 2.5 MiB: several blocks
  for (int i = 0; i < lines; ++i)
    input += std::to_string(i) + " " + std::to_string(i % 7) + " -1\n";
  std::string out, err;
  {
    trace_child child({"--decimal", "--enable", "off"});
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(child.run(input, &out, &err), 0) << err;
  }
  EXPECT_EQ(out, input);

  const std::string bad = input + "1 2 three\n" + input;
  {
    trace_child child({"--decimal", "--enable", "off"});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(child.run(bad, &out, &err), 2);
  }
  EXPECT_EQ(err, "lensbend: <stdin>:" + std::to_string(lines + 1) +
                     ": z: expected a number, found 'three' in '1 2 three'\n");
  // What was written is whole lines of the input, in order, up to the bad
  // line's block at most.
  EXPECT_LE(out.size(), input.size());
  EXPECT_EQ(input.compare(0, out.size(), out), 0);
  EXPECT_TRUE(out.empty() || out.back() == '\n');
}

// A line without an end is not held without end either.
TEST(TraceStream, RefusesALineLongerThanAMebibyte) {
  trace_child child({});
  ASSERT_GT(child.pid, 0);
  std::string out, err;
  EXPECT_EQ(child.run("0 0 -1\n" + std::string(3 << 20, '1'), &out, &err), 2);
  EXPECT_EQ(err, "lensbend: standard input: line 2 is longer than 1 MiB\n");
}

// A long input in an address space that could not hold the input and its
// traced text together (11 and 45 MB, and their growth) beside the threads'
// stacks: the stream holds a block, not the whole, and runs on the threads
// the system will start. The limit leaves 16 MB above lensbend's own
// mappings (some 40 MB) and a 15-core machine's stacks (8 MB a thread), so
// that the test does not fail on the size of lensbend's code.
TEST(TraceStream, RunsInASmallAddressSpace) {
#ifdef QLB_UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than this limit";
#endif
  const int lines = 1000000;
  std::string input;
  for (int i = 0; i < lines; ++i) input += "0.1 0.2 -1\n";
  trace_child child({"--distortion", "0.1"}, 176ull << 20);
  ASSERT_GT(child.pid, 0);
  std::string out, err;
  ASSERT_EQ(child.run(input, &out, &err), 0) << err;
  // Threads whose stacks do not fit are left out: at most the driver's one
  // warning, and every line traced.
  EXPECT_TRUE(err.empty() ||
              (err.rfind("lensbend: warning: could not start ", 0) == 0 && line_count(err) == 1))
      << err;
  EXPECT_EQ(line_count(out), lines);
}

// A process limit (ulimit -v) that MemAvailable does not show: the command
// names what needed the memory and about how much, not "std::bad_alloc".
TEST(Memory, ACommandShortOfMemoryNamesWhatAndHowMuch) {
#ifdef QLB_UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than this limit";
#endif
  scratch_dir dir;
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"render", "--width", "8000", "--height", "8000", "-q", "-o", dir.file("r.png")},
       "lensbend: render: a 8000x8000 image needs about 384 MB of memory"},
#ifdef QLB_HAVE_MAP
      // Or map's own check, where the machine has less than that free.
      {{"map", "--direction", "redistort", "--width", "4096", "--height", "4096", "-o",
        dir.file("m.exr")},
       "lensbend: map: 4096x4096 needs about "},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    trace_child child(c.args, 60ull << 20);
    ASSERT_GT(child.pid, 0);
    std::string out, err;
    EXPECT_EQ(child.run("", &out, &err), 2);
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_EQ(line_count(err), 1) << err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "left a file behind";
  }
}

}  // namespace
}  // namespace refhost_test
