#include "refhost/parallel.h"

#include <atomic>
#include <exception>
#include <mutex>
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
  for (int t = 1; t <= helpers; ++t) pool.emplace_back(run, t);
  run(0);
  for (std::thread &t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace refhost
