// The per-pixel forms of the redistort map that the whole-image loops of
// st_map.cpp inline: its two-pass hooks, internal to the lens library (not
// installed; the public forms are st_map_pixel, st_map_rows and st_map).
#pragma once

#include <stdint.h>
#include <string.h>

#include "lens/lens_model.h"
#include "lens/st_map.h"

namespace lens {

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

}  // namespace lens
