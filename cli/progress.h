// Progress of long work on a terminal, redrawn in place a few times a second:
//   "lensbend: 540/1080 rows, 2160 rows/s, 0.3 s left"   (a count of units)
//   "lensbend: 3/10 frames, 1.2 frames/s, 5.8 s left"    (a sequence)
//   "lensbend: map.exr: 45%, 0.3 s left"                 (no unit: a share)
// A command makes one meter for its whole work, shown when progress_shown();
// the work, on any thread, counts up done().
#pragma once

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace cli {

// True when the stream is a terminal: progress is for a person watching,
// never for a pipe or a log file.
bool is_terminal(FILE *stream);

// Whether a command shows progress: standard error on a terminal and no -q.
bool progress_shown(bool quiet);

// Shows how many of total units are done while it lives, when shown is true;
// the work counts up done(). unit null: the share done, as a percentage. The
// destructor erases the line, so that what is printed next starts on a
// clean line.
class progress_meter {
 public:
  progress_meter(FILE *stream, const char *unit, int total, bool shown,
                 const std::string &label = "");
  ~progress_meter();
  progress_meter(const progress_meter &) = delete;
  progress_meter &operator=(const progress_meter &) = delete;

  std::atomic<int> &done() { return done_; }
  // Work found on the way (a frame larger than planned): the total grows,
  // or shrinks, by units. [thread-safe]
  void add_to_total(long long units) { total_ += units; }
  // Text drawn before the count ("map.0003.exr", "frame 3"), from the next
  // redraw on. [thread-safe]
  void set_label(const std::string &label);
  // Runs print (a summary line on standard output, say) with the meter's
  // line blanked first and drawn again after it, so that the two do not
  // run into each other on one terminal. [thread-safe]
  void print_above(const std::function<void()> &print);

 private:
  void draw();
  void blank();
  void run();

  FILE *stream_;
  std::string unit_;
  bool share_;
  std::atomic<long long> total_;
  std::atomic<int> done_{0};
  std::chrono::steady_clock::time_point start_;
  size_t drawn_width_ = 0;
  std::mutex mutex_;
  std::string label_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread drawer_;
};

}  // namespace cli
