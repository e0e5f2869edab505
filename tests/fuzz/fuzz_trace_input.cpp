// The reference host's reader of `lensbend trace` input under arbitrary text,
// and the block reader that streams it: the blocks joined are the input (a
// byte-order mark before the first line dropped), each block whole lines.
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
#include "base/text_file.h"
#include "refhost/trace.h"

namespace {
void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_trace_input: %s: %s\n", what, detail.c_str());
  abort();
}
// The text through a file, in blocks of a few bytes, so that lines cross
// every read and block boundary.
void check_blocks(const std::string &text) {
  FILE *file = tmpfile();
  if (!file) return;
  if (fwrite(text.data(), 1, text.size(), file) != text.size() || fflush(file) != 0 ||
      fseek(file, 0, SEEK_SET) != 0) {
    fclose(file);
    return;
  }
  const std::string expected = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
  base::line_blocks blocks(fileno(file), "fuzz.txt", 7);
  std::string joined, block;
  long lines = 0;
  try {
    while (blocks.next(&block)) {
      if (blocks.lines_before() != lines) fail("lines before a block", std::to_string(lines));
      if (block.empty()) fail("an empty block", "");
      if (block.back() != '\n' && joined.size() + block.size() != expected.size())
        fail("a block that ends inside a line", block);
      for (const char c : block) lines += c == '\n';
      if (block.back() != '\n') ++lines;
      joined += block;
    }
  } catch (const base::error &e) {
    fclose(file);
    if (std::string(e.what()).find("is longer than") == std::string::npos)
      fail("an error other than a long line", e.what());
    return;
  }
  fclose(file);
  if (joined != expected) fail("the blocks are not the input", joined);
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
  check_blocks(text);
  return 0;
}
