// Progress of long work on a terminal: "lensbend: 540/1080 rows, 2160
// rows/s, 0.3 s left", redrawn in place a few times a second.
#pragma once

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace cli {

// True when the stream is a terminal: progress is for a person watching,
// never for a pipe or a log file.
bool is_terminal(FILE *stream);

// Shows how many of total units are done while it lives, when shown is true;
// the work counts up done(). The destructor erases the line, so that what is
// printed next starts on a clean line.
class progress_meter {
 public:
  progress_meter(FILE *stream, const char *unit, int total, bool shown);
  ~progress_meter();
  progress_meter(const progress_meter &) = delete;
  progress_meter &operator=(const progress_meter &) = delete;

  std::atomic<int> &done() { return done_; }

 private:
  void draw();
  void run();

  FILE *stream_;
  std::string unit_;
  int total_;
  std::atomic<int> done_{0};
  std::chrono::steady_clock::time_point start_;
  size_t drawn_width_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread drawer_;
};

}  // namespace cli
