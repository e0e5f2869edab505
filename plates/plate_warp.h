// A plate through the lens: the lens library's own ST-map positions (those
// of lensbend map, bit for bit) handed to OpenImageIO's filtered st_warp,
// every channel at once. Undistorting grows the image to a canvas around
// the frame; redistorting reads such a canvas and gives back the frame.
#pragma once

#include <OpenImageIO/imagebuf.h>

#include <atomic>
#include <string>

#include "lens/lens_model.h"
#include "lens/st_map.h"
#include "plates/default_filter.h"

namespace plates {

struct warp_settings {
  lens::direction dir = lens::direction::undistort;
  // undistort: the canvas grows by this on each side (lens::canvas_overscan
  // for all of the plate); redistort: the source's display window is the
  // frame grown by this (a canvas in a format without a data window).
  lens::overscan overscan;
  std::string filter = default_filter;
  OIIO::TypeDesc type;  // UNKNOWN: the source's
  int threads = 0;      // 0: every core
  // Counts up the rows warped, for a progress meter; null: none. Given, the
  // image is warped in bands of rows (the same pixels, bit for bit).
  std::atomic<int> *rows_done = nullptr;
};

// Throws base::error for a name OpenImageIO has no filter of, naming them.
void check_filter(const std::string &name);

// The pixels a source must be read with beyond its edge (read_plate's pad)
// for the filter's widest reach.
int source_pad(const std::string &filter);

// The W x H frame that the lens sees in an image of this display window:
// undistort, the window itself; redistort, the window less the overscan.
// Throws base::error when nothing is left.
void frame_size(const OIIO::ImageSpec &spec, const warp_settings &s, int *width, int *height);

struct warped_plate {
  // The frame, or for undistort the canvas around it: data window from
  // (-X, -Y), (W + 2X) x (H + 2Y); display window the W x H frame.
  OIIO::ImageBuf image;
  long long flagged = 0;  // pixels whose map is flagged (a = 0)
  double map_seconds = 0, warp_seconds = 0;
};

// Warps `source` (read_plate with source_pad) through `lens`, whose
// description holds frame_size's W x H. Throws base::error.
warped_plate warp_plate(const OIIO::ImageBuf &source, const lens::lens_model &lens,
                        const warp_settings &s);

// The header of the written image: the file's attributes and channel names,
// the warped image's windows moved to where the file's frame starts (with
// `data_window` false, the whole canvas as the image at the origin), the
// file's tiles, the file's pixel types unless
// `type` is given.
OIIO::ImageSpec written_spec(const OIIO::ImageSpec &file, const OIIO::ImageSpec &warped,
                             bool data_window, OIIO::TypeDesc type);

}  // namespace plates
