// Finding a lens grid's corners in photos of it: the image read with
// OpenImageIO (EXR, DPX, TIFF, JPEG, PNG, ...), its corners found with
// OpenCV's checkerboard detector.
#pragma once

#include <string>

#include "fit/corners.h"

namespace fit {

struct grid_photo {
  grid_view view;  // named by the path
  int width = 0, height = 0;
};

// The inner corners of a `grid` checkerboard in the image at `path`, all of
// them, to a fraction of a pixel. Throws base::error naming the image when it
// cannot be read or the grid is not found in it.
grid_photo find_grid_corners(const std::string &path, grid_size grid);

}  // namespace fit
