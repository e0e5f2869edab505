/*
 * Passes each warning to a process-wide sink held in an atomic pointer, or to stderr.
 */
#include "base/warning.h"

#include <stdio.h>

#include <atomic>

namespace base {
namespace {

std::atomic<warning_sink> current_sink{nullptr};

}  // namespace

warning_sink set_warning_sink(warning_sink sink) { return current_sink.exchange(sink); }

void warn(const std::string &message) {
  // Loaded once, so the pointer tested is the one called even if the sink is replaced meanwhile.
  if (const warning_sink sink = current_sink.load()) {
    sink(message);
    return;
  }
  fprintf(stderr, "warning: %s\n", message.c_str());
}

}  // namespace base
