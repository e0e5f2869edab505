/*
 * Splits text into rows of trimmed cells in one pass over its lines, and turns a cell's bytes into
 * printable ASCII for messages.
 */
#include "base/csv.h"

#include <stdio.h>

namespace base {
namespace {

std::string trimmed(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::vector<csv_row> csv_rows(const std::string &text) {
  std::vector<csv_row> rows;
  size_t start = 0;
  for (int line_number = 1; start < text.size(); ++line_number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string bare = trimmed(line);
    if (bare.empty() || bare[0] == '#') continue;
    csv_row row{line_number, {}};
    for (size_t from = 0;;) {
      const size_t comma = line.find(',', from);
      // After the last comma the count is huge and substr cuts it at the line's end. Empty cells
      // are kept: "1,,2," gives four.
      row.cells.push_back(trimmed(line.substr(from, comma - from)));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string shown_cell(const std::string &text) {
  std::string out;
  // Unsigned, so that byte 0xE9 is written \xe9 and not sign-extended to ffffffe9.
  for (unsigned char c : text.substr(0, 40)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return text.size() > 40 ? out + "..." : out;
}

}  // namespace base
