// An ST-map of the lens as an OpenEXR file, the one that `lensbend map` and
// the Python module's Lens.write_stmap both write: R, G and A hold s, t and
// the valid mask (lens/st_map.h), and lensbend.* attributes say which lens,
// direction and overscan made it, so that a map found on disk can be checked.
#pragma once

#include <atomic>
#include <string>

#include "files/exr_file.h"
#include "lens/description.h"
#include "lens/st_map.h"

namespace files {

struct st_map_file {
  lens::direction dir = lens::direction::redistort;
  lens::overscan over;
  // The frame of an animated lens (a lensbend.frame attribute), if any.
  bool animated = false;
  long frame = 0;
  // Lossless only (check_map_compression).
  exr_compression compression = exr_compression::zip;
  int threads = 0;  // OpenEXR's compressing threads; 0: every core
  std::atomic<int> *rows_done = nullptr;
};

const char *direction_name(lens::direction dir);

// The image to hand write_exr: it reads the planes in place, which must
// outlive it. Throws error for a lossy compression.
exr_image st_map_exr(const lens::st_planes &planes, const lens::description &d,
                     const st_map_file &how);

}  // namespace files
