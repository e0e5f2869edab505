// The pool of render threads.
#pragma once

#include <functional>

namespace refhost {

// The number of render threads to use when the user names none.
int default_thread_count();

// Runs work(thread, item) for every item in [0, count) on `threads` threads
// (std::thread), items handed out one at a time in order. The first
// exception thrown by work stops the hand-out and is rethrown here.
void parallel_for(int threads, int count, const std::function<void(int, int)> &work);

}  // namespace refhost
