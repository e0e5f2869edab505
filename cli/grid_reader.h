// calibrate's corner finder, loaded from its module (qlb_grid_reader.so, see
// fit/grid_reader_module.cpp) the first time an image is to be read.
#pragma once

#include <string>

#include "fit/grid_images.h"

namespace cli {

// fit::find_grid_corners, through the module. Throws base::error naming the
// image (as the finder does), or the module when it cannot be loaded.
fit::grid_photo read_grid_photo(const std::string &path, fit::grid_size grid);

}  // namespace cli
