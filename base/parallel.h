// The one thread driver of every tool: bands of items over threads, for the
// reference host's render and trace, the lens library's maps and report, the
// plots and the Python module.
//
// Whatever happens on a thread comes back to the caller: the first exception
// a body throws (std::bad_alloc included) is rethrown from the driver once
// every thread has finished. A thread that cannot be started (the system's
// limit on threads or processes, no memory for its stack) is no error: the
// work runs on the threads that did start, at least the calling one, and the
// driver warns once per process (base/warning.h).
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace base {

// The number of threads a request means: 0 or less is every core the process
// may run on (its CPU affinity, on Linux); at least one.
int thread_count(int requested);

// Calls body(thread, begin, end) for consecutive bands of at most `band`
// items that together cover [0, count) exactly once, handed out in order as
// threads free up; band 0 or less picks a size (a few bands per thread, at
// most 16 items). Runs on at most thread_count(threads) threads, the calling
// one among them, and thread is in [0, thread_count(threads)): 0 on the
// calling thread, each started thread its own. The first exception from a
// body stops the hand-out (bands begun still finish) and is rethrown here.
// Returns the number of threads that ran, the calling one included.
int parallel_bands(int threads, int count, int band,
                   const std::function<void(int thread, int begin, int end)> &body);

// The same without the thread's number, for bodies that need no state of
// their own per thread.
int parallel_rows(int threads, int rows, const std::function<void(int begin, int end)> &body);

// How the driver starts a thread. A test replaces it to refuse starts as the
// system would (throwing std::system_error); returns the one it replaces.
// [main-thread: never while a driver runs]
using thread_starter = std::thread (*)(std::function<void()> work);
thread_starter replace_thread_starter(thread_starter starter);

// Warns (base::warn) that the system refused threads, once per process
// whichever part of the work met the refusal first: one cause, one line.
// [thread-safe]
void warn_threads_refused(const std::string &message);

// Arms that warning again, as if nothing had warned yet (for tests that
// refuse starts more than once).
void rearm_thread_warning();

}  // namespace base
