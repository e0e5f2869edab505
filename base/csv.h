// Comma-separated tables as the tools read them (animated lenses' frames,
// point pairs, grid corners): LF or CRLF, blank lines and lines whose first
// non-blank character is # skipped, each cell trimmed of spaces and tabs. No
// quoting: no cell of these tables holds a comma.
#pragma once

#include <string>
#include <vector>

namespace base {

struct csv_row {
  int line;  // in the text, from 1
  std::vector<std::string> cells;
};

// The rows of `text` in order, comments and blank lines left out.
std::vector<csv_row> csv_rows(const std::string &text);

// A cell as a message quotes it: control, non-ASCII and backslash bytes
// written \xNN, so that it shows on one line as it is; cut after 40 bytes.
std::string shown_cell(const std::string &text);

}  // namespace base
