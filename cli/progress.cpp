#include "cli/progress.h"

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

progress_meter::progress_meter(FILE *stream, const char *unit, int total, bool shown)
    : stream_(stream), unit_(unit), total_(total), start_(std::chrono::steady_clock::now()) {
  if (!shown) return;
  draw();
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
    stop_ = true;
  }
  wake_.notify_one();
  drawer_.join();
  // Blank the line: the terminal may not know erase sequences.
  fprintf(stream_, "\r%*s\r", static_cast<int>(drawn_width_), "");
  fflush(stream_);
}

void progress_meter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) draw();
}

void progress_meter::draw() {
  const int done = done_.load(std::memory_order_relaxed);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char text[160];
  int length = snprintf(text, sizeof text, "lensbend: %d/%d %s", done, total_, unit_.c_str());
  if (done > 0 && seconds > 0) {
    const double rate = done / seconds;
    length += snprintf(text + length, sizeof text - length, ", %.0f %s/s, %.1f s left", rate,
                       unit_.c_str(), (total_ - done) / rate);
  }
  // Padded over a longer line drawn before.
  fprintf(stream_, "\r%-*s", static_cast<int>(drawn_width_), text);
  fflush(stream_);
  if (static_cast<size_t>(length) > drawn_width_) drawn_width_ = static_cast<size_t>(length);
}

}  // namespace cli
