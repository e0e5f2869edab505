/*
 * Threads claim bands of rows from one shared atomic counter until it reaches the end; the calling
 * thread works too, then joins the others.
 */
#include "lens/parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace lens {

int thread_count(int requested) {
  if (requested > 0) return requested;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void parallel_rows(int threads, int rows, const std::function<void(int, int)> &body) {
  if (rows <= 0) return;
  const int n = std::min(thread_count(threads), rows);
  if (n == 1) {
    body(0, rows);
    return;
  }
  // Bands of a few rows: enough to balance, few enough to cost nothing.
  const int band = std::max(1, std::min(16, rows / (8 * n)));
  // With 8 threads, 1080 rows give bands of 16 and 100 rows bands of 1.
  std::atomic<int> next{0};
  auto work = [&] {
    for (int begin; (begin = next.fetch_add(band)) < rows;)
      body(begin, std::min(rows, begin + band));
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < n; ++i) pool.emplace_back(work);
  work();
  // The threads use next and body by reference, so they must finish before this returns.
  for (std::thread &t : pool) t.join();
}

}  // namespace lens
