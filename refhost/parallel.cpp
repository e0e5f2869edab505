#include "refhost/parallel.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace refhost {

int default_thread_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores ? static_cast<int>(cores) : 1;
}

void parallel_for(int threads, int count, const std::function<void(int, int)> &work) {
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto run = [&](int thread) {
    for (int item; (item = next.fetch_add(1)) < count;) {
      try {
        work(thread, item);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        next.store(count);
      }
    }
  };
  threads = usable_threads(threads);
  const int helpers = (threads < count ? threads : count) - 1;
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(helpers > 0 ? helpers : 0));
  // A thread the system will not start (no address space left for its
  // stack, say) is no error: the work runs on the threads that did start.
  try {
    for (int t = 1; t <= helpers; ++t) pool.emplace_back(run, t);
  } catch (const std::system_error &) {
  }
  run(0);
  for (std::thread &t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace refhost
