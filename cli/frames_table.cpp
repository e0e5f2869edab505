/*
 * Turns a CSV table into rows of lens values that line up, index by index, with the list of
 * columns taken from its header. Parsing is one pass: the first row fixes the order of the
 * columns, each later row is read against it, and the first fault throws with its file and line. A
 * table that is returned therefore has at least one row and no frame twice. Pairing a row with the
 * columns afterwards gives the lens values, each with the place it came from. The frame range
 * option is read separately and touches no table.
 */
#include "cli/frames_table.h"

#include <map>

#include "base/csv.h"
#include "base/error.h"
#include "base/numbers.h"
#include "base/text_file.h"

namespace cli {
namespace {

using base::error;

}  // namespace

// The row must come from this table, because its values are matched to the columns by index alone.
lens::given_lens frames_table::given(const frame_row &row) const {
  lens::given_lens g;
  const std::string where = file + ":" + std::to_string(row.line) + ": ";
  for (size_t c = 0; c < columns.size(); ++c) {
    const std::string name = lens::name_of(columns[c]);
    g.set(columns[c], row.values[c],
          {where, "column " + name, "column " + name + " of " + file, file});
  }
  return g;
}

frames_table parse_frames_table(const std::string &text, const std::string &file) {
  frames_table table;
  table.file = file;
  // -1 until the header names the frame column, which may stand anywhere in the row.
  int frame_column = -1;
  size_t width = 0;  // cells per row
  bool have_header = false;
  std::map<long, int> line_of_frame;

  for (const base::csv_row &line : base::csv_rows(text)) {
    const int line_number = line.line;
    const std::string where = file + ":" + std::to_string(line_number) + ": ";
    const std::vector<std::string> &cells = line.cells;

    if (!have_header) {
      have_header = true;
      width = cells.size();
      for (size_t i = 0; i < cells.size(); ++i) {
        const std::string &name = cells[i];
        if (name == "frame") {
          if (frame_column >= 0) throw error(where + "column 'frame' twice");
          frame_column = static_cast<int>(i);
          continue;
        }
        // Only lens columns are kept in table.columns, in header order; the frame column is left
        // out, so the list is one shorter than a row.
        bool known = false;
        for (const lens_value v : lens::all_lens_values) {
          if (name != name_of(v)) continue;
          for (const lens_value seen : table.columns)
            if (seen == v) throw error(where + "column '" + name + "' twice");
          table.columns.push_back(v);
          known = true;
        }
        if (!known)
          throw error(where + "unknown column '" + base::shown_cell(name) +
                      "' (expected frame, focal, aperture, aspect, x_offset, y_offset, "
                      "distortion, squeeze, curvature_x, curvature_y, quartic)");
      }
      if (frame_column < 0) throw error(where + "no 'frame' column in the header");
      continue;
    }

    // This must come before the cells are read: with more cells than the header, the column index
    // below would run past table.columns.
    if (cells.size() != width)
      throw error(where + std::to_string(cells.size()) + " values, the header names " +
                  std::to_string(width));
    frame_row row;
    row.line = line_number;
    // Counts lens cells only, so it falls behind i after the frame column: under
    // focal,frame,squeeze the third cell has i = 2 but column = 1.
    size_t column = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      const std::string &cell = cells[i];
      if (static_cast<int>(i) == frame_column) {
        if (cell.empty()) throw error(where + "no frame number");
        // The parser's error is replaced by one that names the file, the line and the cell found.
        try {
          row.frame = static_cast<long>(base::parse_integer(cell, "frame", -999999999, 999999999));
        } catch (const error &) {
          throw error(where + "frame: expected an integer within +-999999999, found '" +
                      base::shown_cell(cell) + "'");
        }
        continue;
      }
      const char *name = name_of(table.columns[column++]);
      if (cell.empty()) throw error(where + "no value for " + name);
      try {
        row.values.push_back(base::parse_float(cell, name));
      } catch (const error &) {
        throw error(where + name + ": expected a finite number, found '" + base::shown_cell(cell) +
                    "'");
      }
    }
    // A repeated frame leaves the first entry in place, which is how the message can give the
    // earlier line.
    const auto seen = line_of_frame.emplace(row.frame, line_number);
    if (!seen.second)
      throw error(where + "frame " + std::to_string(row.frame) + " again (first on line " +
                  std::to_string(seen.first->second) + ")");
    table.rows.push_back(row);
  }
  if (!have_header)
    throw error(file + ": no header (expected a line naming frame and lens values)");
  if (table.rows.empty()) throw error(file + ": no frames after the header");
  return table;
}

frames_table read_frames_table(const std::string &path) {
  // As every text input is read: a byte-order mark dropped, a directory or
  // a FIFO named as such.
  return parse_frames_table(base::read_text_file(path, "frames table"), path);
}

void parse_frame_range(const std::string &text, long *first, long *last) {
  // The search starts at the second character so that a leading minus stays a sign: -5-10 splits
  // into -5 and 10, -5--1 into -5 and -1. A lone -5 has no dash left and is refused.
  const size_t dash = text.find('-', 1);
  if (dash == std::string::npos) throw error("--frame-range: expected A-B, found '" + text + "'");
  *first = static_cast<long>(
      base::parse_integer(text.substr(0, dash), "--frame-range", -999999999, 999999999));
  *last = static_cast<long>(
      base::parse_integer(text.substr(dash + 1), "--frame-range", -999999999, 999999999));
  // Equal ends pass, as a range of one frame.
  if (*first > *last) throw error("--frame-range " + text + ": the first frame is after the last");
}

}  // namespace cli
