#include "base/parallel.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "base/warning.h"

namespace base {
namespace {

std::thread start_with_std_thread(std::function<void()> work) {
  return std::thread(std::move(work));
}

std::atomic<thread_starter> starter{start_with_std_thread};
std::atomic<bool> thread_warning_given{false};

// Why a start failed, as the system says it.
std::string reason_of(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc &) {
    return "not enough memory";
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

int thread_count(int requested) {
  if (requested > 0) return requested;
#if defined(__linux__)
  // The cores this process may run on: a farm's task confined to some
  // (taskset, a cpuset) gets as many threads, not one per core of the host.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

thread_starter replace_thread_starter(thread_starter s) {
  return starter.exchange(s ? s : start_with_std_thread);
}

void warn_threads_refused(const std::string &message) {
  if (!thread_warning_given.exchange(true)) warn(message);
}

void rearm_thread_warning() { thread_warning_given = false; }

int parallel_bands(int threads, int count, int band,
                   const std::function<void(int, int, int)> &body) {
  if (count <= 0) return 1;
  const int asked = thread_count(threads);
  if (band <= 0) band = std::max(1, std::min(16, count / (8 * asked)));
  const int bands = (count - 1) / band + 1;
  const int wanted = std::min(asked, bands);

  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto run = [&](int thread) {
    for (int begin; (begin = next.fetch_add(band)) < count;) {
      try {
        body(thread, begin, std::min(count, begin + band));
      } catch (...) {
        std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        next.store(count);
      }
    }
  };

  // Started threads run as soon as they exist; a start that fails ends the
  // starting, and the work is shared by those that run.
  std::vector<std::thread> pool;
  std::exception_ptr start_failure;
  try {
    pool.reserve(static_cast<size_t>(wanted - 1));
    const thread_starter start = starter.load();
    for (int t = 1; t < wanted; ++t) pool.push_back(start([&run, t] { run(t); }));
  } catch (...) {
    start_failure = std::current_exception();
  }
  run(0);
  for (std::thread &t : pool) t.join();

  if (start_failure) {
    const std::string message = "could not start " + std::to_string(wanted) + " threads (" +
                                reason_of(start_failure) + "): the work ran on " +
                                std::to_string(pool.size() + 1);
    // The body's failure, when there is one, is what the caller must hear.
    if (!failure) {
      warn_threads_refused(message);
    } else {
      try {
        warn_threads_refused(message);
      } catch (...) {
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
  return static_cast<int>(pool.size()) + 1;
}

int parallel_rows(int threads, int rows, const std::function<void(int, int)> &body) {
  return parallel_bands(threads, rows, 0, [&](int, int begin, int end) { body(begin, end); });
}

}  // namespace base
