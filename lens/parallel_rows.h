// The one parallel driver of the lens library: rows of an image over threads.
#pragma once

#include <functional>

namespace lens {

// The number of threads a request means: 0 is every core, at least one.
int thread_count(int requested);

// Calls body(begin, end) for consecutive bands of rows that together cover
// [0, rows) exactly once, from `threads` threads (0: every core); returns
// when all are done. Bands are handed out in order as threads free up, so
// rows that cost more (a fold) do not hold the others back.
void parallel_rows(int threads, int rows, const std::function<void(int begin, int end)> &body);

}  // namespace lens
