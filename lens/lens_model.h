// A lens prepared from its description: the shader's own mapping between
// distorted and undistorted image points, both ways, and where it folds.
//
// Image points are continuous pixel coordinates: origin at the top-left
// corner of the image, x to the right, y down, the centre of pixel (i, j) at
// (i + 0.5, j + 0.5).
//
// forward (undistort_point): a distorted image point to the undistorted point
//   it shows, computed exactly as the shader bends that point's eye ray.
// inverse (distort_point): an undistorted point to the distorted point that
//   shows it, by Newton's method in double precision.
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "base/camera_ray.h"
#include "lens/description.h"
#include "lens/fold.h"
#include "model/bend_coefficients.h"
#include "model/bend_direction.h"
#include "model/vec3.h"

namespace lens {

struct image_point {
  double x, y;
};

struct forward_result {
  image_point undistorted;
  // False where the shader cannot bend this point's ray (a degenerate lens,
  // or tangents that overflow) and traces it as received: the point is then
  // passed through unchanged, which is what the render shows there.
  bool bent;
};

struct inverse_result {
  image_point distorted;
  // Distance in pixels between the forward mapping of `distorted`, evaluated
  // in double precision (the model's polynomials with its coefficients), and
  // the point asked for. Double, because the single-precision forward
  // mapping itself resolves only about 1e-4 pixel at 4K: a residual measured
  // with it would be its rounding.
  double residual;
  // True when Newton converged to a residual of at most `max_residual` on the
  // branch that contains the distortion centre (no fold between the centre
  // and the result). False results hold the best point found, or the input
  // for a degenerate lens or a non-finite point; they must not be used.
  bool ok;
};

// The largest residual, in pixels, that an inverse result may have.
constexpr double max_residual = 1e-4;

// x' = x * scale + offset, per axis, in double precision.
struct axis_map {
  double scale, offset;
  double operator()(double x) const { return x * scale + offset; }
};

class lens_model {
 public:
  explicit lens_model(const description &d);

  const description &desc() const { return desc_; }
  const model::bend_coefficients &coefficients() const { return c_; }
  // No lens can be made of this description (a zero or non-finite focal,
  // aperture, aspect or squeeze, non-finite parameters, an empty image), or
  // the shader can bend none of its eye rays (a focal so large that the
  // rays' length overflows single precision, a distortion centre so far off
  // that the film points' squares do). Forward then passes every point
  // through unbent, as the shader does, and the inverse flags every point.
  bool degenerate() const { return degenerate_; }
  // Why, in words that name the value at fault ("focal 3e+38 is too large,
  // ..."); "" for a lens that can be made.
  std::string degenerate_reason() const;

  // The film position of raster x and y (a row or a column shares one), and
  // the eye direction through film position (X, Y): the camera ray of the
  // reference host's render, from the one formula both use.
  float film_x(float x) const { return base::film_x(window_, x); }
  float film_y(float y) const { return base::film_y(window_, y); }
  model::vec3 eye_direction_through(float X, float Y) const {
    const base::eye_direction e = base::eye_direction_through(X, Y, cam_.focal);
    return model::vec3{e.x, e.y, e.z};
  }
  model::vec3 eye_direction(float x, float y) const {
    return eye_direction_through(film_x(x), film_y(y));
  }

  // The tangents of the ray that the shader traces through film position
  // (X, Y), bit for bit, and whether it bends that ray at all. The shader
  // bends it when the direction of the tangents is finite and not zero,
  // which is exactly when (ty² + tx²) + 1, the square of that direction's
  // norm, is finite: then the norm is at least 1 and below 2^64, its inverse
  // is a normal number and the direction finite with z non-zero; otherwise a
  // NaN spreads, or the inverse norm is 0 and the direction zero. The test
  // costs a square root and a division less than building the direction.
  model::tangents bent_tangents_through(float X, float Y, bool *bent) const {
    return bent_tangents_from_film(distorted_film_through(X, Y), bent);
  }
  // The two halves of it: the distorted film point of the eye ray through
  // film position (X, Y), and the bent ray's tangents from it (a whole-image
  // loop may run them as two passes, each short enough to overlap pixels).
  model::film_point distorted_film_through(float X, float Y) const {
    return model::distorted_film_from_camera(c_, eye_direction_through(X, Y));
  }
  model::tangents bent_tangents_from_film(model::film_point p, bool *bent) const {
    const model::tangents t = model::undistorted_tangents_from_film(c_, p);
    *bent = finite((t.y * t.y + t.x * t.x) + 1.0f);
    return t;
  }
  model::tangents bent_tangents(float x, float y, bool *bent) const {
    return bent_tangents_through(film_x(x), film_y(y), bent);
  }

  // Tangents to image x and y: the film position tangent * focal, in units
  // of the film size, then pixels, folded into one multiply and one add in
  // double precision (a relative 1e-16, far below the single-precision
  // tangents' own resolution of 6e-8).
  const axis_map &x_from_tangent() const { return x_from_tangent_; }
  const axis_map &y_from_tangent() const { return y_from_tangent_; }

  // forward: where the shader's ray for raster position (x, y) looks, as an
  // undistorted image point. Written without branches, so that whole-image
  // loops of it vectorise. [pure, thread-safe]
  forward_result undistort_point(float x, float y) const {
    bool bent;
    const model::tangents t = bent_tangents(x, y, &bent);
    return forward_result{
        image_point{pick(bent, x_from_tangent_(t.x), x), pick(bent, y_from_tangent_(t.y), y)},
        bent};
  }

  // The same formula as the forward mapping, in double precision from a
  // double point: the measure of the inverse's residual. [pure]
  image_point undistort_point_double(image_point p) const;

  // inverse, on the branch that contains the distortion centre.
  // [pure, thread-safe]
  inverse_result distort_point(image_point undistorted) const;
  // The same for n points; the bits of each result are distort_point's. The
  // common case (Newton from one fixed-point step of the point) runs for
  // several points at once, in a loop the compiler vectorises. [thread-safe]
  void distort_points(const image_point *undistorted, size_t n, inverse_result *out) const;

  // True when the forward mapping folds between the distortion centre and
  // this distorted point: the Jacobian determinant reaches zero (or cannot be
  // shown positive) somewhere on the segment. Such a point shows content that
  // the centre's branch shows elsewhere too. [pure, thread-safe]
  bool beyond_fold(image_point distorted) const;

  // Along the image direction (dx, dy) from the distortion centre, the
  // distance in pixels to the first fold of the forward mapping, or INFINITY
  // when it never folds that way (or for a zero direction). [pure]
  double fold_radius(double dx, double dy) const;

  // True when no pixel of the frame lies beyond a fold (proven for the whole
  // frame at once): beyond_fold is then false for every point of it.
  bool frame_fold_free() const { return frame_fold_free_; }

  // The distortion centre as an image point.
  image_point centre() const { return image_point{x_from_u_(0), y_from_v_(0)}; }

  // when ? a : b, by bits: a select the compiler need not turn into a branch
  // (it may not evaluate floating-point operations speculatively). [pure]
  static double pick(bool when, double a, double b) {
    uint64_t ia, ib;
    memcpy(&ia, &a, 8);
    memcpy(&ib, &b, 8);
    const uint64_t mask = 0 - static_cast<uint64_t>(when);
    const uint64_t r = (ia & mask) | (ib & ~mask);
    double out;
    memcpy(&out, &r, 8);
    return out;
  }

 private:
  // Not infinite and not NaN, by bits (whatever the caller's flags).
  static bool finite(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return (b & 0x7f800000u) != 0x7f800000u;
  }
  // The robust path of the inverse, for a point the common case left
  // unsolved: Newton to convergence, then out from the centre.
  void solve_carefully(double tu, double tv, inverse_result *r, double *u, double *v) const;
  // Judges the film point (u, v) as the inverse of (tu, tv); keeps it in r
  // when it is better. True when it is good.
  bool accept(double tu, double tv, double u, double v, inverse_result *r) const;
  // The fold test of a distorted film point.
  bool fold_between(double u, double v) const;
  // True when the shader bends the ray of every film point with u² <= U and
  // v² <= V (proven from bounds of its terms).
  bool bends_on_box(double U, double V) const;

  description desc_;
  camera cam_;  // with the aspect in effect
  model::bend_coefficients c_;
  bool degenerate_;
  base::film_window window_;
  // Image to film point (relative to the centre, half-diagonals) and back:
  // the model's conversions, in double, folded into one multiply and add.
  axis_map u_from_x_, v_from_y_, x_from_u_, y_from_v_;
  axis_map x_from_tangent_, y_from_tangent_;
  fold_polynomial fold_;
  double fold_free_U_ = -1, fold_free_V_ = -1;  // (u², v²) box with no fold
  // The box the common case of the inverse accepts untested: the fold-free
  // box where the shader bends every ray in it, else none.
  double common_U_ = -1, common_V_ = -1;
  bool frame_fold_free_ = false;
};

}  // namespace lens
