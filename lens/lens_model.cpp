#include "lens_model.h"

#include <math.h>

#include <initializer_list>

#include "model/derive_coefficients.h"

namespace lens {
namespace {

bool finite_set(const model::bend_coefficients &c) {
  const float *f = &c.norm_offset_x;
  for (int i = 0; i < 16; ++i)
    if (!isfinite(f[i])) return false;
  return c.norm_film_width != 0 && c.norm_film_height != 0 && c.tan_half_x != 0 &&
         c.tan_half_y != 0;
}

}  // namespace

lens_model::lens_model(const description &d) : desc_(d), cam_(d.cam) {
  cam_.aspect = effective_aspect(d);
  const parameters &p = d.lens;
  c_ = model::derive_coefficients(cam_.focal, cam_.aperture, cam_.aspect, cam_.x_offset,
                                  cam_.y_offset, p.distortion, p.squeeze, p.curvature_x,
                                  p.curvature_y, p.quartic);
  width_f_ = static_cast<float>(d.width);
  height_f_ = static_cast<float>(d.height);
  film_height_f_ = cam_.aperture / cam_.aspect;
  width_ = d.width;
  height_ = d.height;
  focal_ = cam_.focal;
  aperture_ = cam_.aperture;
  film_height_ = static_cast<double>(cam_.aperture) / static_cast<double>(cam_.aspect);
  degenerate_ = !(d.width > 0 && d.height > 0) || !finite_set(c_) || !isfinite(focal_) ||
                !isfinite(aperture_) || !(fabs(film_height_) > 0) || !isfinite(film_height_) ||
                focal_ == 0 || aperture_ == 0;
  // A degenerate lens bends nothing, so nothing of it folds.
  frame_fold_free_ = degenerate_;
  if (degenerate_) return;
  fold_ = fold_polynomial(c_);
  // A box of (u², v²) proven free of folds, so that most points need no
  // test of their own: the frame grown by half its size on every side (room
  // for overscan), else the frame alone, else none.
  double U = 0, V = 0;
  for (const image_point corner : {image_point{0, 0}, image_point{width_, height_}}) {
    double u, v;
    film_from_image(corner, &u, &v);
    U = fmax(U, fabs(u));
    V = fmax(V, fabs(v));
  }
  for (const double grow : {2.0, 1.0}) {
    if (fold_.positive_on_box(grow * grow * U * U, grow * grow * V * V)) {
      fold_free_U_ = grow * grow * U * U;
      fold_free_V_ = grow * grow * V * V;
      frame_fold_free_ = true;
      break;
    }
  }
}

void lens_model::film_from_image(image_point p, double *u, double *v) const {
  const double X = (p.x / width_ - 0.5) * aperture_;
  const double Y = (0.5 - p.y / height_) * film_height_;
  *u = ((X / focal_) / c_.tan_half_x) * c_.norm_film_width * 0.5 - c_.norm_offset_x;
  *v = ((Y / focal_) / c_.tan_half_y) * c_.norm_film_height * 0.5 - c_.norm_offset_y;
}

image_point lens_model::image_from_film(double u, double v) const {
  const double tx = ((u + c_.norm_offset_x) * 2.0 / c_.norm_film_width) * c_.tan_half_x;
  const double ty = ((v + c_.norm_offset_y) * 2.0 / c_.norm_film_height) * c_.tan_half_y;
  return image_from_tangents(tx, ty);
}

image_point lens_model::undistort_point_double(image_point p) const {
  double u, v;
  film_from_image(p, &u, &v);
  const double uu = u * u, vv = v * v;
  const double px = ((((uu * c_.cx_xx + 1.0) + vv * c_.cx_yy) + (uu * uu) * c_.cx_xxxx) +
                     (uu * c_.cx_xxyy) * vv) +
                    (vv * vv) * c_.cx_yyyy;
  const double py = ((((uu * c_.cy_xx + 1.0) + vv * c_.cy_yy) + (uu * uu) * c_.cy_xxxx) +
                     (uu * c_.cy_xxyy) * vv) +
                    (vv * vv) * c_.cy_yyyy;
  return image_from_film(px * u, py * v);
}

bool lens_model::newton(double tu, double tv, int iterations, double *u_io, double *v_io) const {
  const double a1 = c_.cx_xx, a2 = c_.cx_yy, a3 = c_.cx_xxxx, a4 = c_.cx_xxyy, a5 = c_.cx_yyyy;
  const double b1 = c_.cy_xx, b2 = c_.cy_yy, b3 = c_.cy_xxxx, b4 = c_.cy_xxyy, b5 = c_.cy_yyyy;
  double u = *u_io, v = *v_io;
  bool converged = false;
  for (int i = 0; i < iterations && !converged; ++i) {
    const double uu = u * u, vv = v * v, uv = u * v;
    const double px = 1 + a1 * uu + a2 * vv + a3 * uu * uu + a4 * uu * vv + a5 * vv * vv;
    const double py = 1 + b1 * uu + b2 * vv + b3 * uu * uu + b4 * uu * vv + b5 * vv * vv;
    const double fu = px * u - tu, fv = py * v - tv;
    // The analytic Jacobian of (u, v) -> (px u, py v).
    const double j11 = 1 + 3 * a1 * uu + a2 * vv + 5 * a3 * uu * uu + 3 * a4 * uu * vv + a5 * vv * vv;
    const double j12 = uv * (2 * a2 + 2 * a4 * uu + 4 * a5 * vv);
    const double j21 = uv * (2 * b1 + 4 * b3 * uu + 2 * b4 * vv);
    const double j22 = 1 + b1 * uu + 3 * b2 * vv + b3 * uu * uu + 3 * b4 * uu * vv + 5 * b5 * vv * vv;
    const double det = j11 * j22 - j12 * j21;
    if (!(det != 0) || !isfinite(det)) break;
    const double du = (j22 * fu - j12 * fv) / det;
    const double dv = (j11 * fv - j21 * fu) / det;
    u -= du;
    v -= dv;
    converged = fabs(du) + fabs(dv) <= 1e-13 * (1 + fabs(u) + fabs(v));
  }
  *u_io = u;
  *v_io = v;
  return converged && isfinite(u) && isfinite(v);
}

inverse_result lens_model::distort_point(image_point undistorted) const {
  inverse_result r{undistorted, INFINITY, false};
  if (degenerate_ || !isfinite(undistorted.x) || !isfinite(undistorted.y)) return r;
  double tu, tv;
  film_from_image(undistorted, &tu, &tv);
  auto accept = [&](double u, double v) {
    const image_point p = image_from_film(u, v);
    const image_point back = undistort_point_double(p);
    const double residual = hypot(back.x - undistorted.x, back.y - undistorted.y);
    const bool ok = residual <= max_residual && !fold_between(u, v);
    if (ok || residual < r.residual) r = inverse_result{p, residual, ok};
    return ok;
  };
  // From the undistorted point itself: the mapping is the identity at the
  // centre, and the start is on the centre's side of a fold for the lenses
  // met in practice.
  double u = tu, v = tv;
  newton(tu, tv, 40, &u, &v);
  if (accept(u, v)) return r;
  // Otherwise follow the solution out from the centre, along the segment to
  // the target, so that Newton stays on the centre's branch.
  u = 0, v = 0;
  constexpr int steps = 32;
  for (int k = 1; k <= steps; ++k) newton(tu * k / steps, tv * k / steps, k < steps ? 8 : 40, &u, &v);
  accept(u, v);
  return r;
}

bool lens_model::fold_between(double u, double v) const {
  const double U = u * u, V = v * v;
  if (U <= fold_free_U_ && V <= fold_free_V_) return false;
  return !fold_.positive_on_segment(U, V);
}

bool lens_model::beyond_fold(image_point distorted) const {
  if (degenerate_) return false;
  double u, v;
  film_from_image(distorted, &u, &v);
  return fold_between(u, v);
}

double lens_model::fold_radius(double dx, double dy) const {
  const double length = hypot(dx, dy);
  if (degenerate_ || !(length > 0) || !isfinite(length)) return INFINITY;
  // Film units per pixel along each axis.
  const double su = ((aperture_ / width_) / focal_ / c_.tan_half_x) * c_.norm_film_width * 0.5;
  const double sv = ((film_height_ / height_) / focal_ / c_.tan_half_y) * c_.norm_film_height * 0.5;
  const double du = dx / length * su, dv = dy / length * sv;
  const double tau = fold_.first_fold(du * du, dv * dv);
  return isfinite(tau) ? sqrt(tau) : INFINITY;
}

}  // namespace lens
