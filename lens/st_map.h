// ST-maps of the lens in the field's convention (Nuke's STMap, oiiotool
// --st_warp:flip_t=1): for each pixel of the output image, where to sample
// the source image, as s = x / W and t = (H - y) / H of the source point
// (continuous pixel coordinates with the origin at the bottom-left corner),
// and a = 1 where the map holds, 0 where it is flagged. Values outside
// [0, 1] are kept: they reach beyond the source.
#pragma once

#include <stddef.h>

#include <vector>

#include "lens_model.h"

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

// Extra source pixels on each side: the source is (W + 2x) x (H + 2y), with
// the W x H frame in its middle.
struct overscan {
  int x = 0;
  int y = 0;
};

// Three planes of W x H floats, row 0 the top row of the image.
struct st_planes {
  int width = 0, height = 0;
  std::vector<float> s, t, a;
};

struct st_value {
  float s, t, a;
};

// The source point (x, y), in the frame's pixel coordinates, as s and t of
// the grown source. Each rounded once from double. [pure]
inline float s_of(double x, int width, overscan o) {
  return static_cast<float>((x + o.x) / (static_cast<double>(width) + 2.0 * o.x));
}
inline float t_of(double y, int height, overscan o) {
  return static_cast<float>(((static_cast<double>(height) + o.y) - y) /
                            (static_cast<double>(height) + 2.0 * o.y));
}

// One pixel of the map, from the per-point forms. [pure, thread-safe]
st_value st_map_pixel(const lens_model &lens, direction dir, overscan o, int column, int row);

// Rows [begin, end) of the map into planes of the image's width, row `begin`
// at index 0. Bit for bit the per-pixel values. [thread-safe]
void st_map_rows(const lens_model &lens, direction dir, overscan o, int begin, int end,
                 float *s, float *t, float *a);

// The whole map from `threads` threads (0: every core). Bit for bit the
// per-pixel values, for every thread count. Throws std::bad_alloc when the
// planes cannot be had.
st_planes st_map(const lens_model &lens, direction dir, overscan o = {}, int threads = 0);

}  // namespace lens
