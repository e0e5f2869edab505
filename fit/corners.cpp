/*
 * Turns the --grid text and the corners table into checked values. The table's first row fixes
 * where each column sits; every later row is checked against that header, the grid and the frame
 * before its corner is stored under its image. Two maps carry state between rows: one finds an
 * image's view, the other the line where a corner was first given.
 */
#include "fit/corners.h"

#include <math.h>

#include <map>
#include <utility>

#include "base/csv.h"
#include "base/error.h"
#include "base/numbers.h"

namespace fit {
namespace {

using base::error;

constexpr int max_grid_side = 1000;

}  // namespace

grid_size parse_grid(const std::string &text) {
  const size_t x = text.find('x');
  // Built up front because a missing x and a number that fails to parse report the same message.
  const std::string expected = "--grid: expected COLSxROWS (inner corners, e.g. 9x6), found '" +
                               base::shown_cell(text) + "'";
  if (x == std::string::npos) throw error(expected);
  grid_size g;
  try {
    // The range starts at 0, not 2, so that 1x6 parses and reaches the message below explaining
    // what is counted.
    g.cols = static_cast<int>(base::parse_integer(text.substr(0, x), "--grid", 0, max_grid_side));
    g.rows = static_cast<int>(base::parse_integer(text.substr(x + 1), "--grid", 0, max_grid_side));
  } catch (const error &) {
    throw error(expected);
  }
  if (g.cols < 2 || g.rows < 2)
    throw error("--grid " + text +
                ": a grid needs at least 2x2 inner corners (it counts the corners where four "
                "squares meet, not the squares)");
  return g;
}

std::vector<grid_view> parse_corners_table(const std::string &text, const std::string &file,
                                           grid_size grid, int width, int height) {
  // The columns' places in a line, once the header has named them.
  enum { image, i_col, j_col, x_col, y_col, columns };
  // In the order of the enum above, which indexes both this array and the places.
  const char *const names[columns] = {"image", "i", "j", "x", "y"};
  int place[columns] = {-1, -1, -1, -1, -1};
  size_t cells_per_line = 0;
  bool have_header = false;

  std::vector<grid_view> views;
  // Holds indices into the views, which stay valid when the vector grows and moves its elements.
  std::map<std::string, size_t> view_of;
  std::map<std::pair<size_t, std::pair<int, int>>, int> line_of_corner;

  for (const base::csv_row &line : base::csv_rows(text)) {
    const int line_number = line.line;
    const std::string where = file + ":" + std::to_string(line_number) + ": ";
    const std::vector<std::string> &cells = line.cells;

    if (!have_header) {
      have_header = true;
      cells_per_line = cells.size();
      for (size_t c = 0; c < cells.size(); ++c) {
        int known = -1;
        for (int k = 0; k < columns; ++k)
          if (cells[c] == names[k]) known = k;
        if (known < 0)
          throw error(where + "unknown column '" + base::shown_cell(cells[c]) +
                      "' (expected the header image,i,j,x,y)");
        if (place[known] >= 0) throw error(where + "column '" + cells[c] + "' twice");
        place[known] = static_cast<int>(c);
      }
      // Unknown and repeated names are already refused, so passing this leaves exactly the five
      // columns, in any order.
      for (int k = 0; k < columns; ++k)
        if (place[k] < 0)
          throw error(where + "no '" + names[k] + "' column (expected the header image,i,j,x,y)");
      continue;
    }

    // Must come before any cell is read: the places are below the header's count, so equal counts
    // keep every lookup in bounds.
    if (cells.size() != cells_per_line)
      throw error(where + std::to_string(cells.size()) + " values, the header names " +
                  std::to_string(cells_per_line));
    const std::string &name = cells[place[image]];
    if (name.empty()) throw error(where + "no image name");
    board_corner corner;
    try {
      corner.i = static_cast<int>(
          base::parse_integer(cells[place[i_col]], "i", 0, static_cast<int64_t>(grid.cols) - 1));
      corner.j = static_cast<int>(
          base::parse_integer(cells[place[j_col]], "j", 0, static_cast<int64_t>(grid.rows) - 1));
    } catch (const error &e) {
      throw error(where + e.what() + " (the grid's corners are i 0 to " +
                  std::to_string(grid.cols - 1) + ", j 0 to " + std::to_string(grid.rows - 1) +
                  ")");
    }
    float x, y;
    try {
      x = base::parse_float(cells[place[x_col]], "x");
      y = base::parse_float(cells[place[y_col]], "y");
    } catch (const error &e) {
      throw error(where + e.what());
    }
    // Written as a negated inside test so that a NaN, which fails every comparison, would be
    // refused too. The frame's edges themselves are allowed.
    if (!(x >= 0 && x <= width && y >= 0 && y <= height))
      throw error(where + "corner (" + cells[place[x_col]] + ", " + cells[place[y_col]] +
                  ") lies outside the " + std::to_string(width) + "x" + std::to_string(height) +
                  " frame");
    corner.x = x;
    // With height 1080, a y of 1000 from the bottom is stored as 80 from the top. The cast keeps
    // the subtraction in double; int minus float would round to float.
    corner.y = height - static_cast<double>(y);

    // The size before the push is the index a new view will get; for a name already present,
    // emplace changes nothing and returns the existing entry.
    const auto found = view_of.emplace(name, views.size());
    if (found.second) views.push_back(grid_view{name, {}});
    const size_t v = found.first->second;
    // The view is part of the key, so the same i, j may appear once in each image.
    const auto seen =
        line_of_corner.emplace(std::make_pair(v, std::make_pair(corner.i, corner.j)), line_number);
    if (!seen.second)
      throw error(where + "corner i " + std::to_string(corner.i) + ", j " +
                  std::to_string(corner.j) + " of '" + base::shown_cell(name) +
                  "' again (first on line " + std::to_string(seen.first->second) + ")");
    views[v].corners.push_back(corner);
  }
  // Tested first, since without a header there are no views either and the next message would
  // mislead.
  if (!have_header) throw error(file + ": no header (expected image,i,j,x,y)");
  if (views.empty()) throw error(file + ": no corners after the header");
  return views;
}

}  // namespace fit
