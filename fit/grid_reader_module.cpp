// The grid's corner finder as a module of its own, loaded by lensbend only
// when calibrate is given images: OpenImageIO brings some 250 shared
// libraries, whose loading would otherwise cost every lensbend command a
// third of a second at start. A plain C boundary, so that nothing of C++
// (exceptions, strings) crosses it.
#include <stddef.h>
#include <string.h>

#include <exception>

#include "fit/grid_images.h"

// The corners of a cols x rows grid in the image at `path`: the frame's size
// in *width, *height and 2 cols rows doubles in xy (x, y of corner (i, j) at
// 2 (j cols + i), the lens library's convention). 1 on success; 0 with a
// one-line message otherwise. [thread-safe]
extern "C" __attribute__((visibility("default"))) int qlb_find_grid_corners(
    const char *path, int cols, int rows, int *width, int *height, double *xy, char *message,
    size_t message_size) {
  try {
    const fit::grid_photo photo = fit::find_grid_corners(path, fit::grid_size{cols, rows});
    *width = photo.width;
    *height = photo.height;
    for (const fit::board_corner &c : photo.view.corners) {
      xy[2 * (static_cast<size_t>(c.j) * cols + c.i)] = c.x;
      xy[2 * (static_cast<size_t>(c.j) * cols + c.i) + 1] = c.y;
    }
    return 1;
  } catch (const std::exception &e) {
    if (message_size > 0) {
      strncpy(message, e.what(), message_size - 1);
      message[message_size - 1] = 0;
    }
    return 0;
  }
}
