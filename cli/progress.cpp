/*
 * Keeps one status line up to date from a background thread, while workers only raise an atomic
 * counter that the thread samples. The constructor draws once and starts the thread; the
 * destructor stops and joins it, then erases the line. While the thread lives, the mutex keeps its
 * redraws apart from label changes and print_above.
 */
#include "cli/progress.h"

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cli {

bool is_terminal(FILE *stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

bool progress_shown(bool quiet) { return !quiet && is_terminal(stderr); }

progress_meter::progress_meter(FILE *stream, const char *unit, int total, bool shown,
                               const std::string &label)
    : stream_(stream),
      unit_(unit ? unit : ""),
      share_(!unit),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      label_(label) {
  // drawer_ stays unjoinable here, which the destructor and print_above take to mean that no line
  // is on screen.
  if (!shown) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    draw();
  }
  // No thread for it (the system's limit on threads): the run goes on
  // without the meter.
  try {
    drawer_ = std::thread([this] { run(); });
  } catch (const std::exception &) {
    fprintf(stream_, "\r%*s\r", static_cast<int>(drawn_width_), "");
  }
}

progress_meter::~progress_meter() {
  if (!drawer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that the drawer cannot miss the wake-up between testing stop_ and
    // going to sleep.
    stop_ = true;
  }
  wake_.notify_one();
  drawer_.join();
  blank();
}

// Spaces over the line: the terminal may not know erase sequences.
void progress_meter::blank() {
  fprintf(stream_, "\r%*s\r", static_cast<int>(drawn_width_), "");
  fflush(stream_);
  drawn_width_ = 0;
}

void progress_meter::print_above(const std::function<void()> &print) {
  if (!drawer_.joinable()) {
    print();
    return;
  }
  // Held while print runs, so print must not call set_label or print_above: the mutex is not
  // recursive.
  std::lock_guard<std::mutex> lock(mutex_);
  blank();
  print();
  draw();
}

void progress_meter::set_label(const std::string &label) {
  std::lock_guard<std::mutex> lock(mutex_);
  label_ = label;
}

void progress_meter::run() {
  // The wait releases the mutex while it sleeps, which lets other threads in between redraws.
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) draw();
}

// Called with mutex_ held.
void progress_meter::draw() {
  // Relaxed is enough: the count is only displayed and orders no other data.
  const int done = done_.load(std::memory_order_relaxed);
  // Never beyond the total, whatever the work counted.
  const long long total = std::max<long long>(total_.load(std::memory_order_relaxed), done);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char text[400];
  int length =
      snprintf(text, sizeof text, "lensbend: %s%s", label_.c_str(), label_.empty() ? "" : ": ");
  if (share_) {
    length += snprintf(text + length, sizeof text - length, "%d%%",
                       total > 0 ? static_cast<int>(100.0 * done / total) : 0);
  } else {
    length +=
        snprintf(text + length, sizeof text - length, "%d/%lld %s", done, total, unit_.c_str());
  }
  // Average rate since the start: 30 of 120 after 2 s is 15 a second, so 90 / 15 = 6.0 s left.
  // Nothing done yet would divide by zero.
  if (done > 0 && seconds > 0) {
    const double rate = done / seconds;
    if (!share_)
      length += snprintf(text + length, sizeof text - length, ", %.*f %s/s", rate < 10 ? 1 : 0,
                         rate, unit_.c_str());
    length += snprintf(text + length, sizeof text - length, ", %.1f s left", (total - done) / rate);
  }
  if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
  // Padded over a longer line drawn before.
  fprintf(stream_, "\r%-*s", static_cast<int>(drawn_width_), text);
  fflush(stream_);
  // Keeps the widest line since the last blank().
  if (static_cast<size_t>(length) > drawn_width_) drawn_width_ = static_cast<size_t>(length);
}

}  // namespace cli
