// ST-maps of the lens in the field's convention (Nuke's STMap, oiiotool
// --st_warp:flip_t=1): for each pixel of the output image, where to sample
// the source image, as s = x / W and t = (H - y) / H of the source point
// (continuous pixel coordinates with the origin at the bottom-left corner),
// and a = 1 where the map holds, 0 where it is flagged. Values outside
// [0, 1] are kept: they reach beyond the source.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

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

// s and t of the (W + 2X) x (H + 2Y) source, from the frame's pixel
// coordinates and straight from the tangents of a bent ray, each one multiply
// and one add in double, rounded once to float.
struct st_axes {
  st_axes(const lens_model &lens, overscan o);
  axis_map s_from_x, t_from_y, s_from_tangent, t_from_tangent;
};

// when ? a : b, by bits, for floats (lens_model::pick's companion). [pure]
inline float pick_float(bool when, float a, float b) {
  uint32_t ia, ib;
  memcpy(&ia, &a, 4);
  memcpy(&ib, &b, 4);
  const uint32_t mask = 0 - static_cast<uint32_t>(when);
  const uint32_t r = (ia & mask) | (ib & ~mask);
  float out;
  memcpy(&out, &r, 4);
  return out;
}

// s and t of raster position (x, y) itself, as a redistort map holds them
// where the shader passes the ray through: a column shares s, a row t.
inline float s_through(const st_axes &axes, float x) {
  return static_cast<float>(axes.s_from_x(x));
}
inline float t_through(const st_axes &axes, float y) {
  return static_cast<float>(axes.t_from_y(y));
}

// The redistort map at a raster position whose film position is (film_x,
// film_y) (lens_model::film_x, film_y) and whose own s and t are
// (s_unbent, t_unbent) (s_through, t_through): the forward mapping's source
// point, or the position itself where the shader passes the ray through; a
// is 1 where it bends (the fold comes apart). Inline and without branches,
// for the whole-image loop; the bent ray's s and t in double, rounded once.
// redistort_st_from_film is its second half, from the distorted film point
// (lens_model::distorted_film_through). [pure]
inline st_value redistort_st_from_film(const lens_model &lens, const st_axes &axes,
                                       model::film_point p, float s_unbent, float t_unbent) {
  bool bent;
  const model::tangents t = lens.bent_tangents_from_film(p, &bent);
  const float s = static_cast<float>(axes.s_from_tangent(t.x));
  const float tt = static_cast<float>(axes.t_from_tangent(t.y));
  return st_value{pick_float(bent, s, s_unbent), pick_float(bent, tt, t_unbent),
                  bent ? 1.0f : 0.0f};
}
inline st_value redistort_st(const lens_model &lens, const st_axes &axes, float film_x,
                             float film_y, float s_unbent, float t_unbent) {
  return redistort_st_from_film(lens, axes, lens.distorted_film_through(film_x, film_y), s_unbent,
                                t_unbent);
}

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
