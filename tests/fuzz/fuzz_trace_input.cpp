// The reference host's reader of `lensbend trace` input under arbitrary text.
// A malformed input must come back as base::error with a one-line message
// that starts with the source name and the line; what it accepts must be
// finite directions with increasing line numbers. Anything else escaping the
// reader is a fault.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "refhost/trace.h"

namespace {
void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_trace_input: %s: %s\n", what, detail.c_str());
  abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  try {
    const std::vector<refhost::input_direction> dirs = refhost::parse_directions(text, "fuzz.txt");
    int line = 0;
    for (const refhost::input_direction &d : dirs) {
      if (!isfinite(d.dir.x) || !isfinite(d.dir.y) || !isfinite(d.dir.z))
        fail("accepted a non-finite direction", std::to_string(d.line));
      if (d.line <= line) fail("line numbers do not increase", std::to_string(d.line));
      line = d.line;
    }
  } catch (const base::error &e) {
    const std::string message = e.what();
    if (message.compare(0, 9, "fuzz.txt:") != 0 || message.find('\n') != std::string::npos)
      fail("not a one-line placed message", message);
  }
  return 0;
}
