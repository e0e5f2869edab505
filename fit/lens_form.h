// The lens's forward mapping written once more, on any scalar type T (double,
// or ceres::Jet for automatic derivatives), with the lens values as a
// parameter block, so that a solver can move them. It is the same model as
// lens::lens_model's forward mapping (lens/lens_model.h), reduced
// algebraically and computed in T: in double it agrees with the exact
// single-precision lens to float rounding, not bit for bit. Results that are
// reported come from lens::lens_model itself, never from this form.
//
// Pixel conventions. Every point here is in the lens library's convention:
// continuous pixel coordinates with the origin at the top-left corner, x to
// the right, y down, the centre of pixel (i, j) at (i + 0.5, j + 0.5). ST-maps
// and the points files of `lensbend fit` count y from the bottom-left corner
// instead (y_maps = H - y); map_y converts both ways.
//
// The reduction. With the film height Hf = A / R and half the film diagonal
// D = sqrt(Hf² + A²) / 2, the shader's steps from pixel (x, y) come to
//   film point   X = (x / W - 1/2) A,        Y = (1/2 - y / H) Hf
//   centred      u = (X - Ox) / D,           v = (Y - Oy) / D
//   bent         px = 1 + (k u² + (cx + k) v² + q (u² + v²)²) / s
//                py = 1 + (cy + k) u² + k v² + q (u² + v²)²
//   undistorted  x' = ((px u D + Ox) / A + 1/2) W,  y' = (1/2 - (py v D + Oy) / Hf) H
// The focal length cancels: it scales the eye ray's tangents and the pixels
// per tangent alike. It matters only where a ray meets the scene (a pose),
// which the tangent conversions below carry.
#pragma once

#include <cmath>

#include "lens/description.h"

namespace fit {

// The lens values a solve may move, in the order of a parameter block. The
// offsets are the camera's, in the unit of the aperture.
enum value : int {
  distortion,
  quartic,
  curvature_x,
  curvature_y,
  squeeze,
  x_offset,
  y_offset,
  value_count
};

// Their names, as options and lens files spell them.
constexpr const char *value_names[value_count] = {
    "distortion", "quartic", "curvature_x", "curvature_y", "squeeze", "x_offset", "y_offset"};

// What a solve holds fixed: the image and the camera apart from its offsets,
// in double. aspect is the one in effect (lens::effective_aspect).
struct frame {
  double focal, aperture, aspect;
  double width, height;
};

inline frame frame_of(const lens::description &d) {
  return frame{d.cam.focal, d.cam.aperture, lens::effective_aspect(d), static_cast<double>(d.width),
               static_cast<double>(d.height)};
}

// The description's lens values as a parameter block, and back (rounded to
// float, as the shader reads them).
inline void values_of(const lens::description &d, double v[value_count]) {
  v[distortion] = d.params.distortion;
  v[quartic] = d.params.quartic;
  v[curvature_x] = d.params.curvature_x;
  v[curvature_y] = d.params.curvature_y;
  v[squeeze] = d.params.squeeze;
  v[x_offset] = d.cam.x_offset;
  v[y_offset] = d.cam.y_offset;
}
inline lens::description with_values(lens::description d, const double v[value_count]) {
  d.params.distortion = static_cast<float>(v[distortion]);
  d.params.quartic = static_cast<float>(v[quartic]);
  d.params.curvature_x = static_cast<float>(v[curvature_x]);
  d.params.curvature_y = static_cast<float>(v[curvature_y]);
  d.params.squeeze = static_cast<float>(v[squeeze]);
  d.cam.x_offset = static_cast<float>(v[x_offset]);
  d.cam.y_offset = static_cast<float>(v[y_offset]);
  return d;
}

// y from the top-left to the bottom-left origin, or back (the same formula).
inline double map_y(const frame &f, double y) { return f.height - y; }

// Film lengths of the frame: the film height and half the film diagonal.
struct film_size {
  double width, height, half_diagonal;
  explicit film_size(const frame &f)
      : width(f.aperture),
        height(f.aperture / f.aspect),
        half_diagonal(std::sqrt(height * height + width * width) * 0.5) {}
};

// The forward mapping: distorted image point (x, y) to the undistorted point
// it shows, as the shader bends that point's eye ray. v holds value_count
// lens values in the order above. [pure]
template <typename T>
void undistort_point(const frame &f, const T *v, const T &x, const T &y, T *ux, T *uy) {
  const film_size film(f);
  const double D = film.half_diagonal;
  const T X = (x / f.width - 0.5) * film.width;
  const T Y = (0.5 - y / f.height) * film.height;
  const T u = (X - v[x_offset]) / D;
  const T w = (Y - v[y_offset]) / D;
  const T uu = u * u, ww = w * w, rr = uu + ww;
  const T k = v[distortion], q = v[quartic];
  const T px = 1.0 + (k * uu + (v[curvature_x] + k) * ww + q * rr * rr) / v[squeeze];
  const T py = 1.0 + (v[curvature_y] + k) * uu + k * ww + q * rr * rr;
  *ux = ((px * u * D + v[x_offset]) / film.width + 0.5) * f.width;
  *uy = (0.5 - (py * w * D + v[y_offset]) / film.height) * f.height;
}

// The value of a scalar without its derivatives: a double itself, a
// ceres::Jet its part a.
inline double value_of(double t) { return t; }
template <typename T>
double value_of(const T &t) {
  return t.a;
}

// One Newton step of the inverse from (u, w) towards the target (tu, tw), in
// centred film coordinates. [pure]
template <typename T, typename S>
void inverse_step(const T &a1, const T &a2, const T &aq, const T &b1, const T &b2, const T &q,
                  const T &tu, const T &tw, const S &u, const S &w, T *u_next, T *w_next) {
  const S uu = u * u, ww = w * w, rr = uu + ww;
  const T px = 1.0 + a1 * uu + a2 * ww + aq * rr * rr;
  const T py = 1.0 + b1 * uu + b2 * ww + q * rr * rr;
  const T fu = px * u - tu, fw = py * w - tw;
  // d(px u)/du = px + u dpx/du, with dpx/du = 2u (a1 + 2 aq rr), and so on.
  const T j11 = px + 2.0 * uu * (a1 + 2.0 * aq * rr);
  const T j12 = 2.0 * u * w * (a2 + 2.0 * aq * rr);
  const T j21 = 2.0 * u * w * (b1 + 2.0 * q * rr);
  const T j22 = py + 2.0 * ww * (b2 + 2.0 * q * rr);
  const T det = j11 * j22 - j12 * j21;
  *u_next = u - (j22 * fu - j12 * fw) / det;
  *w_next = w - (j11 * fw - j21 * fu) / det;
}

// The inverse: the distorted point that shows undistorted point (ux, uy), by
// `steps` Newton steps in the centred film coordinates from the undistorted
// point itself. Enough steps (6 for the lenses met in practice) converge to
// the precision of T. All steps but the last run on the values alone: the
// last, taken in T from a point held fixed, carries the derivatives, which at
// the root are those of the exact inverse (the implicit function's), and
// costs one step of derivatives in place of `steps`. The values agree with
// every step taken in T to double rounding. No fold test: for a lens that folds in the frame,
// use lens::lens_model's distort_point. [pure]
template <typename T>
void distort_point(const frame &f, const T *v, const T &ux, const T &uy, T *x, T *y,
                   int steps = 6) {
  const film_size film(f);
  const double D = film.half_diagonal;
  // The target (px u, py w) in centred film coordinates.
  const T tu = ((ux / f.width - 0.5) * film.width - v[x_offset]) / D;
  const T tw = ((0.5 - uy / f.height) * film.height - v[y_offset]) / D;
  const T k = v[distortion], q = v[quartic], s = v[squeeze];
  const T a1 = k / s, a2 = (v[curvature_x] + k) / s, aq = q / s;
  const T b1 = v[curvature_y] + k, b2 = k;
  T u = tu, w = tw;
  if (steps > 0) {
    double u0 = value_of(tu), w0 = value_of(tw);
    for (int i = 1; i < steps; ++i)
      inverse_step(value_of(a1), value_of(a2), value_of(aq), value_of(b1), value_of(b2),
                   value_of(q), value_of(tu), value_of(tw), u0, w0, &u0, &w0);
    inverse_step(a1, a2, aq, b1, b2, q, tu, tw, u0, w0, &u, &w);
  }
  *x = ((u * D + v[x_offset]) / film.width + 0.5) * f.width;
  *y = (0.5 - (w * D + v[y_offset]) / film.height) * f.height;
}

// An undistorted image point from the tangents of its camera-space ray (the
// ray through (tx, ty, -1); x right, y up), and back: where the focal
// matters. [pure]
template <typename T>
void undistorted_point_from_tangents(const frame &f, const T &tx, const T &ty, T *ux, T *uy) {
  const film_size film(f);
  *ux = (tx * (f.focal / film.width) + 0.5) * f.width;
  *uy = (0.5 - ty * (f.focal / film.height)) * f.height;
}
template <typename T>
void tangents_from_undistorted_point(const frame &f, const T &ux, const T &uy, T *tx, T *ty) {
  const film_size film(f);
  *tx = (ux / f.width - 0.5) * (film.width / f.focal);
  *ty = (0.5 - uy / f.height) * (film.height / f.focal);
}

}  // namespace fit
