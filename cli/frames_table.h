// An animated lens as a table: one row per frame, a header naming `frame` and
// the lens values that change (zoom, focus breathing); the others come from
// the command line.
//
//   frame,focal,distortion
//   1001,35,0.02
//   1002,35.5,0.021
//
// Comma-separated, white space around a value ignored, blank lines and lines
// starting with # skipped, LF or CRLF. The whole table is checked when read.
#pragma once

#include <string>
#include <vector>

#include "lens/given.h"

namespace cli {

using lens::lens_value;

struct frame_row {
  long frame;
  int line;                   // in the file, from 1
  std::vector<float> values;  // by the table's columns
};

struct frames_table {
  std::string file;
  std::vector<lens_value> columns;  // the header's, `frame` left out
  std::vector<frame_row> rows;      // in file order; frame numbers distinct

  // The values a row gives, each from "FILE:LINE: " and its column; they are
  // checked as any lens is (lens::check_given), not here.
  lens::given_lens given(const frame_row &row) const;
};

// Reads a table from its text; `file` names it in errors. Throws
// base::error, "FILE:LINE: what was wrong", on the first fault: an unknown,
// repeated or missing column, a row with too few or too many values, an empty,
// non-numeric or non-finite value, a frame number that is not an integer or
// repeats, a table without rows.
frames_table parse_frames_table(const std::string &text, const std::string &file);

// The table in a file (--frames PATH). Throws base::error naming the path.
frames_table read_frames_table(const std::string &path);

// --frame-range A-B: both integers within +-999999999, A not after B.
// Throws base::error.
void parse_frame_range(const std::string &text, long *first, long *last);

}  // namespace cli
