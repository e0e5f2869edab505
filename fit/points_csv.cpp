/*
 * Reads a CSV table of point pairs into samples with a top-left origin and pixel centres at i +
 * 0.5. The first row that csv_rows yields must be the header; it fills column_of, through which
 * later rows are read, so the columns may stand in different orders. A bad row throws with its
 * file and line, and no partial list is returned.
 */
#include "fit/points_csv.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>

#include <locale>
#include <sstream>

#include "base/csv.h"
#include "base/error.h"

namespace fit {
namespace {

using base::error;

// The order matters: the index of a name here is its index in column_of and in v, and the
// conversion to a sample relies on it.
const char *const columns[4] = {"distorted_x", "distorted_y", "undistorted_x", "undistorted_y"};

// Points beyond this many pixels from the origin are no frame's.
constexpr double farthest = 1e7;

// The whole cell as one number, decimal or C99 hexadecimal, in the C
// locale whatever the process's.
bool read_number(const std::string &cell, double *value) {
  if (cell.empty()) return false;
  std::istringstream in(cell);
  in.imbue(std::locale::classic());
  // strtod reads the hexadecimal form: 0x1.8p3 is 1.5 x 8 = 12. It must stop exactly at the cell's
  // end, so trailing characters are refused.
  if (cell.find_first_of("xX") != std::string::npos) {
    char *end = nullptr;
    errno = 0;
    *value = strtod(cell.c_str(), &end);
    return end == cell.c_str() + cell.size() && isfinite(*value);
  }
  in >> *value;
  // Nothing may follow the number, not even a space. fail() is asked first because peek at the end
  // of the stream can itself set the fail bit.
  return !in.fail() && in.peek() == std::char_traits<char>::eof() && isfinite(*value);
}

}  // namespace

std::vector<sample> read_points_csv(const std::string &text, const std::string &file, int height,
                                    points_origin origin) {
  std::vector<sample> out;
  int column_of[4] = {-1, -1, -1, -1};
  size_t width = 0;  // cells a row
  bool header = false;
  for (const base::csv_row &line : base::csv_rows(text)) {
    const int line_number = line.line;
    const std::string where = file + ":" + std::to_string(line_number) + ": ";
    const std::vector<std::string> &cells = line.cells;
    if (!header) {
      for (size_t c = 0; c < cells.size(); ++c) {
        int which = -1;
        for (int k = 0; k < 4; ++k)
          if (cells[c] == columns[k]) which = k;
        if (which < 0)
          throw error(where + "unknown column '" + base::shown_cell(cells[c]) +
                      "' (expected distorted_x,distorted_y,undistorted_x,undistorted_y)");
        if (column_of[which] >= 0) throw error(where + "column '" + cells[c] + "' twice");
        column_of[which] = static_cast<int>(c);
      }
      // Unknown and repeated names have been refused by now, so a header that passes has exactly
      // four cells.
      for (int k = 0; k < 4; ++k)
        if (column_of[k] < 0) throw error(where + "no '" + columns[k] + "' column in the header");
      width = cells.size();
      header = true;
      continue;
    }
    // Needed before the cells are indexed through column_of.
    if (cells.size() != width)
      throw error(where + std::to_string(cells.size()) + " values, the header names " +
                  std::to_string(width));
    double v[4];
    for (int k = 0; k < 4; ++k) {
      const std::string &cell = cells[column_of[k]];
      if (!read_number(cell, &v[k]))
        throw error(where + columns[k] + ": expected a finite number, found '" +
                    base::shown_cell(cell) + "'");
      if (!(fabs(v[k]) <= farthest))
        throw error(where + columns[k] + ": " + base::shown_cell(cell) +
                    " pixels lies beyond any frame");
    }
    sample s;
    // Flips y about the frame's height: with height 1080, a y of 0.5 becomes 1079.5. Centres are
    // already at halves here, so x is unchanged; the other origin needs only the half pixel added.
    if (origin == points_origin::bottom_left) {
      s.x = static_cast<float>(v[0]);
      s.y = static_cast<float>(height - v[1]);
      s.ux = v[2];
      s.uy = height - v[3];
    } else {
      s.x = static_cast<float>(v[0] + 0.5);
      s.y = static_cast<float>(v[1] + 0.5);
      s.ux = v[2] + 0.5;
      s.uy = v[3] + 0.5;
    }
    out.push_back(s);
  }
  if (!header)
    throw error(file +
                ": no header (expected distorted_x,distorted_y,undistorted_x,undistorted_y)");
  if (out.empty()) throw error(file + ": no points after the header");
  return out;
}

}  // namespace fit
