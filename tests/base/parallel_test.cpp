// The thread driver: every item once on the threads asked for, a body's
// exception back in the caller, and work that still gets done, with one
// warning, when the system refuses threads (a starter that refuses, and the
// system's own limit on a user's threads).
#include "base/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/warning.h"

namespace {

// What the driver said, while a test listens.
std::mutex heard_lock;
std::vector<std::string> heard;
void listen(const std::string &message) {
  std::lock_guard<std::mutex> hold(heard_lock);
  heard.push_back(message);
}

struct listening {
  listening() {
    heard.clear();
    base::rearm_thread_warning();
    previous = base::set_warning_sink(listen);
  }
  ~listening() {
    base::set_warning_sink(previous);
    base::rearm_thread_warning();
  }
  base::warning_sink previous;
};

// A starter that lets `allowed` threads start, then refuses as the system
// does at its limit.
std::atomic<int> allowed{0};
std::thread refusing_starter(std::function<void()> work) {
  if (allowed.fetch_sub(1) <= 0) throw std::system_error(EAGAIN, std::generic_category());
  return std::thread(std::move(work));
}

struct refusing {
  explicit refusing(int starts) {
    allowed = starts;
    previous = base::replace_thread_starter(refusing_starter);
  }
  ~refusing() { base::replace_thread_starter(previous); }
  base::thread_starter previous;
};

// Runs the driver and checks that every item of [0, count) was done once, on
// threads numbered below `most`; the number of threads the driver says ran.
int expect_every_item_once(int threads, int count, int band, int most) {
  std::vector<std::atomic<int>> done(static_cast<size_t>(count));
  std::atomic<int> bad_thread{0};
  const int ran = base::parallel_bands(threads, count, band, [&](int thread, int begin, int end) {
    if (thread < 0 || thread >= most) ++bad_thread;
    for (int i = begin; i < end; ++i) ++done[i];
  });
  for (int i = 0; i < count; ++i) EXPECT_EQ(done[i].load(), 1) << "item " << i;
  EXPECT_EQ(bad_thread.load(), 0);
  return ran;
}

// Every core is the cores this thread may run on, as a farm's task confined
// to some by taskset or a cpuset sees them; a count asked for is kept.
TEST(ParallelDriver, EveryCoreIsTheCoresTheProcessMayUse) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(base::thread_count(0), CPU_COUNT(&allowed));
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int every = base::thread_count(0), asked = base::thread_count(6);
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(every, 1);
  EXPECT_EQ(asked, 6);
}

TEST(ParallelDriver, EveryItemOnceOnTheThreadsAsked) {
  struct run {
    int threads, count, band;
  };
  for (const run r : {run{1, 1000, 0}, run{8, 1000, 0}, run{8, 1000, 1}, run{3, 7, 5},
                      run{16, 3, 0}, run{4, 1, 0}, run{0, 500, 0}}) {
    SCOPED_TRACE(testing::Message() << r.threads << " threads, " << r.count << " items");
    const int ran =
        expect_every_item_once(r.threads, r.count, r.band, base::thread_count(r.threads));
    EXPECT_GE(ran, 1);
    EXPECT_LE(ran, base::thread_count(r.threads));
  }
  base::parallel_bands(4, 0, 0, [](int, int, int) { FAIL() << "no items, no calls"; });
}

TEST(ParallelDriver, ABodysExceptionComesBackToTheCaller) {
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    std::atomic<int> calls{0};
    EXPECT_THROW(base::parallel_bands(threads, 1000, 1,
                                      [&](int, int begin, int) {
                                        ++calls;
                                        if (begin == 10) throw std::bad_alloc();
                                      }),
                 std::bad_alloc);
    // The hand-out stops (on one thread, at once; others may be ahead).
    if (threads == 1) {
      EXPECT_EQ(calls.load(), 11);
    }
    try {
      base::parallel_rows(threads, 100, [](int begin, int) {
        if (begin > 50) throw std::runtime_error("row " + std::to_string(begin));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()).rfind("row ", 0), 0u) << e.what();
    }
  }
}

TEST(ParallelDriver, RefusedStartsLeaveTheWorkToTheThreadsThatStarted) {
  for (int starts : {0, 2}) {
    SCOPED_TRACE(testing::Message() << starts << " starts allowed");
    listening l;
    {
      refusing r(starts);
      EXPECT_EQ(expect_every_item_once(8, 1000, 1, starts + 1), starts + 1);
      // Once per process: the next run is quiet.
      expect_every_item_once(8, 1000, 1, 8);
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard[0].find("could not start 8 threads"), std::string::npos) << heard[0];
    EXPECT_NE(heard[0].find("the work ran on " + std::to_string(starts + 1)), std::string::npos)
        << heard[0];
  }
}

TEST(ParallelDriver, ABodysFailureOutranksRefusedStarts) {
  listening l;
  refusing r(1);
  EXPECT_THROW(base::parallel_bands(8, 100, 1,
                                    [](int, int begin, int) {
                                      if (begin == 99) throw std::bad_alloc();
                                    }),
               std::bad_alloc);
  EXPECT_EQ(heard.size(), 1u) << "the warning is still given";
}

// The system's own refusal: a child that drops to an unprivileged user (when
// it is root) and may have no second thread or process (RLIMIT_NPROC), so
// that every start fails as it does for a user at `ulimit -u`.
TEST(ParallelDriver, RunsOnTheCallingThreadAtTheSystemsThreadLimit) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(78);
    listening l;
    std::vector<int> done(1000, 0);
    std::atomic<int> other_thread{0};
    base::parallel_bands(8, 1000, 1, [&](int thread, int begin, int end) {
      if (thread != 0) ++other_thread;
      for (int i = begin; i < end; ++i) ++done[i];
    });
    for (int d : done)
      if (d != 1) _exit(1);
    if (other_thread != 0) _exit(2);
    if (heard.size() != 1 || heard[0].find("the work ran on 1") == std::string::npos) _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop to uid 65534 to meet the limit";
  if (WEXITSTATUS(status) == 78) GTEST_SKIP() << "cannot set RLIMIT_NPROC";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: items missed, 2: another thread ran, 3: no warning";
}

}  // namespace
