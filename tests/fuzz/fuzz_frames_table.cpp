// lensbend map's reader of a frames table under arbitrary text. A malformed
// table must come back as base::error with a one-line message that starts
// with the file name; what it accepts must be finite values, one per column,
// on increasing lines, with distinct frame numbers. Anything else escaping
// the reader is a fault.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "base/error.h"
#include "cli/frames_table.h"

namespace {
void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_frames_table: %s: %s\n", what, detail.c_str());
  abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  try {
    const cli::frames_table table = cli::parse_frames_table(text, "fuzz.csv");
    if (table.rows.empty()) fail("accepted a table without rows", "");
    std::set<long> frames;
    int line = 0;
    for (const cli::frame_row &r : table.rows) {
      if (r.values.size() != table.columns.size()) fail("row width", std::to_string(r.line));
      for (float v : r.values)
        if (!isfinite(v)) fail("accepted a non-finite value", std::to_string(r.line));
      if (!frames.insert(r.frame).second)
        fail("accepted a repeated frame", std::to_string(r.frame));
      if (r.line <= line) fail("line numbers do not increase", std::to_string(r.line));
      line = r.line;
      // Each row's lens through the one check: a refusal names the row too.
      lens::described(table.given(r), 16, 9, lens::lens_use::lens, nullptr,
                      "fuzz.csv:" + std::to_string(r.line) + ": ");
    }
  } catch (const base::error &e) {
    const std::string message = e.what();
    if (message.compare(0, 8, "fuzz.csv") != 0 || message.find('\n') != std::string::npos)
      fail("not a one-line placed message", message);
  }
  return 0;
}
