// ST-maps of the lens in the field's convention (Nuke's STMap, oiiotool
// --st_warp:flip_t=1): for each pixel of the output image, where to sample
// the source image, as s = x / W and t = (H - y) / H of the source point
// (continuous pixel coordinates with the origin at the bottom-left corner),
// and a = 1 where the map holds, 0 where it is flagged. Values outside
// [0, 1] are kept: they reach beyond the source.
#pragma once

#include <stddef.h>

#include <atomic>
#include <vector>

#include "lens/lens_model.h"

namespace lens {

enum class direction {
  // For each pixel of the distorted image, where to sample the undistorted
  // image: the forward mapping, exactly as the shader bends that pixel's ray.
  // a = 0 where the shader cannot bend the ray (the point is passed through)
  // or where the lens has folded (the pixel repeats content shown nearer the
  // centre); s and t are what the render shows in either case.
  redistort,
  // For each pixel of the undistorted image, where to sample the distorted
  // plate: the inverse. a = 0 where it did not converge or lies beyond the
  // fold; s and t then hold the best point found (or the pixel itself).
  undistort,
};

// Extra pixels on each side of the undistorted image: (W + 2x) x (H + 2y),
// with the W x H frame in its middle. A redistort map samples such a source
// (s and t normalised to it, the map itself W x H); an undistort map is such
// a canvas (the map (W + 2x) x (H + 2y), s and t normalised to the W x H
// plate), so that the one undoes the other with no pixel of the plate lost.
struct overscan {
  int x = 0;
  int y = 0;
};

// Three planes of width x height floats, row 0 the top row of the image.
struct st_planes {
  int width = 0, height = 0;
  std::vector<float> s, t, a;
};

struct st_value {
  float s, t, a;
};

// The size of the map: W x H, or the grown canvas for an undistort map with
// overscan. [pure]
int map_width(const lens_model &lens, direction dir, overscan o);
int map_height(const lens_model &lens, direction dir, overscan o);

// One pixel of the map, from the per-point forms; column and row count from
// the map's top-left corner (the canvas's, for a grown undistort map).
// [pure, thread-safe]
st_value st_map_pixel(const lens_model &lens, direction dir, overscan o, int column, int row);

// Rows [begin, end) of the map into planes of the map's width (map_width),
// row `begin` at index 0. Bit for bit the per-pixel values. [thread-safe]
void st_map_rows(const lens_model &lens, direction dir, overscan o, int begin, int end, float *s,
                 float *t, float *a);

// The whole map from `threads` threads (0: every core). Bit for bit the
// per-pixel values, for every thread count. Throws std::bad_alloc when the
// planes cannot be had. rows_done, when given, counts up the rows as they
// are made (for a progress meter).
st_planes st_map(const lens_model &lens, direction dir, overscan o = {}, int threads = 0,
                 std::atomic<int> *rows_done = nullptr);

}  // namespace lens
