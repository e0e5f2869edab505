// A lens grid's corners as calibrate is given them: the checkerboard's size,
// and per view the inner corners found, each with its place on the board.
//
// Image points are in the lens library's convention (origin at the top-left
// corner, y down, the centre of pixel (i, j) at (i + 0.5, j + 0.5)); files
// and the command line speak the maps' convention (origin bottom-left) and
// are converted where they are read.
#pragma once

#include <string>
#include <vector>

namespace fit {

// The checkerboard's inner corners: `cols` along a row, `rows` along a column.
struct grid_size {
  int cols = 0, rows = 0;
};

// One inner corner: column i and row j on the board, (x, y) in the image.
struct board_corner {
  int i, j;
  double x, y;
};

// One photo of the grid: its name (the image file, or the CSV's image cell)
// and the corners found in it.
struct grid_view {
  std::string name;
  std::vector<board_corner> corners;
};

// "COLSxROWS", each from 2 to 1000. Throws base::error naming the text.
grid_size parse_grid(const std::string &text);

// A corners table: the header image,i,j,x,y (in any order), then one corner
// a line in the maps' convention (origin bottom-left, pixel centres at
// i + 0.5) for a frame `height` pixels high; blank lines and # comments
// skipped. Views come in the order their image first appears. Throws
// base::error with `file`:line for a malformed line, a corner outside the
// grid or outside the frame, the same corner twice.
std::vector<grid_view> parse_corners_table(const std::string &text, const std::string &file,
                                           grid_size grid, int width, int height);

}  // namespace fit
