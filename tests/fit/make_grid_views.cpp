// Lens-grid photos for the docs and the Python tests: views of a checkerboard
// bent through a lens given on the command line, as PNG files and their ideal
// corners as a corners table (maps' convention).
//
//   make_grid_views DIR VIEWS COLSxROWS WIDTH HEIGHT DISTORTION QUARTIC X_OFFSET Y_OFFSET
#include <OpenImageIO/imageio.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "tests/fit/grid_views.h"

int main(int argc, char **argv) {
  if (argc != 10) {
    fprintf(stderr,
            "usage: make_grid_views DIR VIEWS COLSxROWS WIDTH HEIGHT DISTORTION QUARTIC X_OFFSET "
            "Y_OFFSET\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int views = atoi(argv[2]);
  fit::grid_size grid;
  if (sscanf(argv[3], "%dx%d", &grid.cols, &grid.rows) != 2) return 2;
  lens::description d;
  d.width = atoi(argv[4]);
  d.height = atoi(argv[5]);
  d.params.distortion = strtof(argv[6], nullptr);
  d.params.quartic = strtof(argv[7], nullptr);
  d.cam.x_offset = strtof(argv[8], nullptr);
  d.cam.y_offset = strtof(argv[9], nullptr);
  const lens::lens_model lens(d);
  std::string table = "image,i,j,x,y\n";
  const auto poses = grid_test::spread_poses(lens, views, grid);
  for (size_t k = 0; k < poses.size(); ++k) {
    const std::string name = "view" + std::to_string(k) + ".png";
    const std::vector<unsigned char> grey = grid_test::grid_picture(lens, poses[k], grid);
    auto out = OIIO::ImageOutput::create(dir + "/" + name);
    if (!out ||
        !out->open(dir + "/" + name,
                   OIIO::ImageSpec(d.width, d.height, 1, OIIO::TypeDesc::UINT8)) ||
        !out->write_image(OIIO::TypeDesc::UINT8, grey.data()))
      return 1;
    out->close();
    for (const fit::board_corner &c : grid_test::ideal_corners(lens, poses[k], grid, "").corners) {
      char line[160];
      snprintf(line, sizeof line, "%s,%d,%d,%.9g,%.9g\n", name.c_str(), c.i, c.j, c.x,
               d.height - c.y);
      table += line;
    }
  }
  FILE *f = fopen((dir + "/corners.csv").c_str(), "w");
  if (!f) return 1;
  fputs(table.c_str(), f);
  return fclose(f) == 0 ? 0 : 1;
}
