// The pool of render threads.
#pragma once

#include <functional>

namespace refhost {

// The number of render threads to use when the user names none.
int default_thread_count();

// The number of threads a request for `threads` gets: at least one.
inline int usable_threads(int threads) { return threads > 0 ? threads : 1; }

// Runs work(thread, item) for every item in [0, count) on
// usable_threads(threads) threads (std::thread), so thread is in
// [0, usable_threads(threads)); items are handed out one at a time in order.
// The first exception thrown by work stops the hand-out and is rethrown here.
void parallel_for(int threads, int count, const std::function<void(int, int)> &work);

}  // namespace refhost
