#include "lens/lens_model.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "base/number_text.h"
#include "lens/wider_vectors.h"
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

// The model's two polynomials and the analytic Jacobian of
// (u, v) -> (px u, py v), in double with the model's coefficients, grouped
// by u² and v² to save operations:
//   px = 1 + U (a1 + a3 U + a4 V) + V (a2 + a5 V),  U = u², V = v²
//   d(px u)/du = px + 2U dpx/dU,  d(px u)/dv = 2uv dpx/dV  (py alike).
struct polynomials {
  double a1, a2, a3, a4, a5, b1, b2, b3, b4, b5;
  explicit polynomials(const model::bend_coefficients &c)
      : a1(c.cx_xx),
        a2(c.cx_yy),
        a3(c.cx_xxxx),
        a4(c.cx_xxyy),
        a5(c.cx_yyyy),
        b1(c.cy_xx),
        b2(c.cy_yy),
        b3(c.cy_xxxx),
        b4(c.cy_xxyy),
        b5(c.cy_yyyy) {}
  // The polynomials px and py at (u, v).
  void scales(double u, double v, double *px, double *py) const {
    const double U = u * u, V = v * v;
    *px = 1 + U * (a1 + a3 * U + a4 * V) + V * (a2 + a5 * V);
    *py = 1 + U * (b1 + b3 * U + b4 * V) + V * (b2 + b5 * V);
  }
  // (px u - tu, py v - tv): how far (u, v) maps from the target.
  void miss(double u, double v, double tu, double tv, double *fu, double *fv) const {
    double px, py;
    scales(u, v, &px, &py);
    *fu = px * u - tu;
    *fv = py * v - tv;
  }
  // One Newton step from (u, v) towards (tu, tv); the miss at (u, v) in
  // (fu, fv), with miss()'s arithmetic.
  void step(double tu, double tv, double *u, double *v, double *miss_u, double *miss_v) const {
    const double U = *u * *u, V = *v * *v, uv2 = 2 * *u * *v;
    const double pu = a1 + a3 * U + a4 * V, pv = a2 + a5 * V;
    const double qu = b1 + b3 * U + b4 * V, qv = b2 + b5 * V;
    const double px = 1 + U * pu + V * pv, py = 1 + U * qu + V * qv;
    const double fu = px * *u - tu, fv = py * *v - tv;
    const double j11 = px + 2 * U * (pu + a3 * U);
    const double j12 = uv2 * (pv + a4 * U + a5 * V);
    const double j21 = uv2 * (qu + b3 * U);
    const double j22 = py + 2 * V * (qv + b4 * U + b5 * V);
    const double inverse_det = 1 / (j11 * j22 - j12 * j21);
    *u -= (j22 * fu - j12 * fv) * inverse_det;
    *v -= (j11 * fv - j21 * fu) * inverse_det;
    *miss_u = fu;
    *miss_v = fv;
  }
  void step(double tu, double tv, double *u, double *v) const {
    double fu, fv;
    step(tu, tv, u, v, &fu, &fv);
  }
};

// Newton steps of the common case at most (enough for the lenses met in
// practice), and points solved at once.
constexpr int common_steps = 8;
constexpr size_t lanes = 16;

// Lanes are frozen once their miss is below `frozen` pixels, a tenth of the
// largest residual: the miss is measured in the undistorted image, and the
// distorted point's error is the miss over the local scale of the mapping,
// below 1 where the lens compresses the image (a pincushion's edge); a tenth
// keeps that error within the largest residual too wherever that scale is
// above a tenth. Finer buys nothing a map holds: its single-precision s and t
// resolve 2^-24 of the source's width, 2.4e-4 pixel at 4096 pixels.
constexpr double frozen = 1e-5;  // pixels

// (x²)² as the polynomials square a film point's square, finite.
bool finite_fourth_power(float x) {
  const float xx = x * x;
  return isfinite(xx * xx);
}

// The shortest text that reads back as the same float, in any locale.
std::string shown(float value) { return base::shortest_text(value); }

}  // namespace

std::string lens_model::degenerate_reason() const {
  if (!degenerate_) return "";
  const description &d = desc_;
  if (!(d.width > 0 && d.height > 0))
    return "the image is empty (" + std::to_string(d.width) + "x" + std::to_string(d.height) + ")";
  const float F = cam_.focal, A = cam_.aperture, R = effective_aspect(d), s = d.params.squeeze;
  const std::pair<const char *, float> values[] = {{"focal", F},
                                                   {"aperture", A},
                                                   {"aspect", R},
                                                   {"x_offset", cam_.x_offset},
                                                   {"y_offset", cam_.y_offset},
                                                   {"distortion", d.params.distortion},
                                                   {"squeeze", s},
                                                   {"curvature_x", d.params.curvature_x},
                                                   {"curvature_y", d.params.curvature_y},
                                                   {"quartic", d.params.quartic}};
  for (const auto &v : values)
    if (!isfinite(v.second)) return std::string(v.first) + " is not finite";
  for (const auto &v : {values[0], values[1], values[2], values[6]})
    if (v.second == 0) return std::string(v.first) + " is 0";
  // In the order the shader works them out.
  const float H = A / R;
  if (!isfinite(H) || H == 0)
    return "the film height (aperture " + shown(A) + " over aspect " + shown(R) +
           ") is not a finite non-zero number in single precision";
  if (!isfinite(sqrtf(H * H + A * A)))
    return "the film (aperture " + shown(A) + ", height " + shown(H) +
           ") is too large, its diagonal overflows single precision (at most about 1.8e19)";
  if (!isfinite(F * F))
    return "focal " + shown(F) +
           " is too large, the eye rays' length overflows single precision (at most about "
           "1.8e19)";
  if (!isfinite(c_.tan_half_x) || !isfinite(c_.tan_half_y))
    return "focal " + shown(F) + " is too small for the film (aperture " + shown(A) +
           "), the field of view's tangent overflows single precision";
  if (c_.tan_half_x == 0 || c_.tan_half_y == 0)
    return "focal " + shown(F) + " is too large for the film (aperture " + shown(A) +
           "), the field of view's tangent is 0 in single precision";
  if (!finite_fourth_power(c_.norm_offset_x) || !finite_fourth_power(c_.norm_offset_y))
    return "the offsets (" + shown(cam_.x_offset) + ", " + shown(cam_.y_offset) +
           ") are too large for the film, the fourth powers of its points overflow single "
           "precision";
  if (c_.norm_film_width == 0 || c_.norm_film_height == 0)
    return "aspect " + shown(R) + " is too far from 1, a side of the film is 0 in half-diagonals";
  if (!finite_set(c_))
    return "the lens's terms (distortion, curvature and quartic over squeeze " + shown(s) +
           ") overflow single precision";
  return "the image's pixels and the film do not map to each other in double precision";
}

lens_model::lens_model(const description &d) : desc_(d), cam_(d.cam) {
  const float aspect = effective_aspect(d);
  cam_.aspect = aspect;
  const parameters &p = d.params;
  c_ = model::derive_coefficients(
      {cam_.focal, cam_.aperture, aspect, cam_.x_offset, cam_.y_offset},
      {p.distortion, p.squeeze, p.curvature_x, p.curvature_y, p.quartic});
  window_ = base::film_window{static_cast<float>(d.width), static_cast<float>(d.height),
                              cam_.aperture, base::film_height_of(cam_.aperture, aspect)};

  const double W = d.width, H = d.height, F = cam_.focal, A = cam_.aperture;
  const double film_height = A / static_cast<double>(aspect);
  // Pixels to film points: X = (x / W - 0.5) A on the film, its tangent
  // X / F, then u = (tangent / tan_half_x) * norm_film_width / 2 - offset.
  const double gu = A / F / c_.tan_half_x * c_.norm_film_width * 0.5;
  const double gv = film_height / F / c_.tan_half_y * c_.norm_film_height * 0.5;
  u_from_x_ = {gu / W, -0.5 * gu - c_.norm_offset_x};
  v_from_y_ = {-gv / H, 0.5 * gv - c_.norm_offset_y};
  // Tangents to pixels: x = (tangent F / A + 0.5) W.
  x_from_tangent_ = {F / A * W, 0.5 * W};
  y_from_tangent_ = {-F / film_height * H, 0.5 * H};
  // Film points to tangents, (u + offset) * 2 / norm_film_width * tan_half_x,
  // then pixels.
  const double tu = 2.0 / c_.norm_film_width * c_.tan_half_x;
  const double tv = 2.0 / c_.norm_film_height * c_.tan_half_y;
  x_from_u_ = {tu * x_from_tangent_.scale, c_.norm_offset_x * tu * x_from_tangent_.scale + 0.5 * W};
  y_from_v_ = {tv * y_from_tangent_.scale, c_.norm_offset_y * tv * y_from_tangent_.scale + 0.5 * H};

  bool finite_maps = true;
  for (const axis_map &m :
       {u_from_x_, v_from_y_, x_from_u_, y_from_v_, x_from_tangent_, y_from_tangent_})
    finite_maps = finite_maps && isfinite(m.scale) && isfinite(m.offset) && m.scale != 0;
  // The eye rays' norm is at least the focal's square root of its square:
  // when the square overflows, every eye ray of the render is (0, 0, -0)
  // and the shader bends none, though the coefficients and the maps (in
  // double) are finite. Likewise a distortion centre so far off that the
  // fourth power of every film point of the frame overflows (the frame's
  // half-width is at most one half-diagonal): the polynomials' u⁴, u²v² and
  // v⁴ are infinite, and NaN times a zero term, at every pixel.
  degenerate_ = !(d.width > 0 && d.height > 0) || !finite_set(c_) || !finite_maps ||
                !isfinite(cam_.focal * cam_.focal) || !finite_fourth_power(c_.norm_offset_x) ||
                !finite_fourth_power(c_.norm_offset_y);

  // A degenerate lens bends nothing, so nothing of it folds.
  frame_fold_free_ = degenerate_;
  if (degenerate_) return;
  fold_ = fold_polynomial(c_);
  // A box of (u², v²) proven free of folds, so that most points need no
  // test of their own: the frame grown by half its size on every side (room
  // for overscan), else the frame alone, else none.
  double U = 0, V = 0;
  for (const double x : {0.0, W}) U = fmax(U, fabs(u_from_x_(x)));
  for (const double y : {0.0, H}) V = fmax(V, fabs(v_from_y_(y)));
  for (const double grow : {2.0, 1.0}) {
    if (fold_.positive_on_box(grow * grow * U * U, grow * grow * V * V)) {
      fold_free_U_ = grow * grow * U * U;
      fold_free_V_ = grow * grow * V * V;
      frame_fold_free_ = true;
      break;
    }
  }
  // The common case accepts a point in that box untested; where the shader
  // might not bend every ray of it, every point takes the tested path.
  if (bends_on_box(fold_free_U_, fold_free_V_)) {
    common_U_ = fold_free_U_;
    common_V_ = fold_free_V_;
  }
}

bool lens_model::bends_on_box(double U, double V) const {
  if (!(U >= 0 && V >= 0)) return false;
  // Bounds of the polynomials' terms and of the tangents over the box, in
  // double; far inside single precision (FLT_MAX is 3.4e38, the tangents'
  // squares must stay finite), the shader's rounding cannot reach overflow.
  constexpr double far_inside = 1e17;
  const model::bend_coefficients &c = c_;
  const double px = 1 + fabs(c.cx_xx) * U + fabs(c.cx_yy) * V + fabs(c.cx_xxxx) * U * U +
                    fabs(c.cx_xxyy) * U * V + fabs(c.cx_yyyy) * V * V;
  const double py = 1 + fabs(c.cy_xx) * U + fabs(c.cy_yy) * V + fabs(c.cy_xxxx) * U * U +
                    fabs(c.cy_xxyy) * U * V + fabs(c.cy_yyyy) * V * V;
  const double tx = (px * sqrt(U) + fabs(c.norm_offset_x)) * 2 / c.norm_film_width * c.tan_half_x;
  const double ty = (py * sqrt(V) + fabs(c.norm_offset_y)) * 2 / c.norm_film_height * c.tan_half_y;
  return U * U < far_inside * far_inside && V * V < far_inside * far_inside &&
         px * sqrt(U) < far_inside && py * sqrt(V) < far_inside && tx < far_inside &&
         ty < far_inside;
}

image_point lens_model::undistort_point_double(image_point p) const {
  const double u = u_from_x_(p.x), v = v_from_y_(p.y);
  double fu, fv;
  polynomials(c_).miss(u, v, 0, 0, &fu, &fv);
  return image_point{x_from_u_(fu), y_from_v_(fv)};
}

bool lens_model::accept(double tu, double tv, double u, double v, inverse_result *r) const {
  // The residual of the model's formula in double, in pixels: the film
  // miss times the pixels per film unit.
  double fu, fv;
  polynomials(c_).miss(u, v, tu, tv, &fu, &fv);
  const double ex = fu * x_from_u_.scale, ey = fv * y_from_v_.scale;
  const double residual = sqrt(ex * ex + ey * ey);
  const double x = x_from_u_(u), y = y_from_v_(v);
  // And the shader bends the ray there: a point whose ray it passes unbent
  // (its tangents overflow single precision) shows no undistorted point.
  bool bent;
  bent_tangents(static_cast<float>(x), static_cast<float>(y), &bent);
  const bool ok = residual <= max_residual && !fold_between(u, v) && bent;
  if (ok || residual < r->residual) *r = inverse_result{image_point{x, y}, residual, ok};
  return ok;
}

void lens_model::solve_carefully(double tu, double tv, inverse_result *r, double *u_io,
                                 double *v_io) const {
  const polynomials poly(c_);
  auto newton = [&](double gu, double gv, int steps, double *u, double *v) {
    for (int i = 0; i < steps; ++i) {
      const double u0 = *u, v0 = *v;
      poly.step(gu, gv, u, v);
      if (!(fabs(*u - u0) + fabs(*v - v0) > 1e-15 * (1 + fabs(*u) + fabs(*v)))) break;
    }
  };
  // Newton on from where the common case stopped (or from the point).
  double u = *u_io, v = *v_io;
  if (!isfinite(u) || !isfinite(v)) u = tu, v = tv;
  newton(tu, tv, 40, &u, &v);
  if (accept(tu, tv, u, v, r)) return;
  // Then Newton from the point itself, stopped as the common case stops:
  // near a fold, this start and the common case's may end on either side.
  u = tu, v = tv;
  for (int i = 0; i < common_steps; ++i) {
    double nu = u, nv = v, fu, fv;
    poly.step(tu, tv, &nu, &nv, &fu, &fv);
    const double ex = fu * x_from_u_.scale, ey = fv * y_from_v_.scale;
    if (!(ex * ex + ey * ey > frozen * frozen)) break;
    u = nu, v = nv;
  }
  if (accept(tu, tv, u, v, r)) return;
  // Then follow the solution out from the centre along the segment to the
  // target, so that Newton stays on the centre's branch.
  u = 0, v = 0;
  constexpr int legs = 32;
  for (int k = 1; k <= legs; ++k) newton(tu * k / legs, tv * k / legs, k < legs ? 8 : 40, &u, &v);
  accept(tu, tv, u, v, r);
}

// The common case for `lanes` points at once: Newton from a start one
// fixed-point step from the point, every lane frozen once its miss is below
// `frozen` pixels, so that a lane's result never depends on the other lanes.
// Vectorised by the compiler, with wider vectors where the processor has them
// (the same bits: contraction stays off in every clone).
//
// What the common case needs of the lens, by value:
struct common_case {
  polynomials poly;
  axis_map u_from_x, v_from_y, x_from_u, y_from_v;
  double fold_free_U, fold_free_V;  // (u², v²) box accepted untested, or -1
};

// The lanes of the common case: their undistorted points in, the film points
// (tu, tv) asked for and (u, v) where Newton stopped, the distorted image
// points, residuals, and whether each is done (converged inside the box
// known to be free of folds, as accept() would have it; a NaN fails every
// comparison).
struct lane_block {
  double tu[lanes], tv[lanes], u[lanes], v[lanes];
  double x[lanes], y[lanes], residual[lanes];
  uint64_t done[lanes];
};

// The common case for L <= lanes points; inlined into the two sizes below,
// so that each is built for the wider vectors too.
#if defined(__GNUC__)
#define QLB_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define QLB_ALWAYS_INLINE inline
#endif
template <size_t L>
QLB_ALWAYS_INLINE void newton_lanes(const common_case &lens, const image_point *in, lane_block *b) {
  const polynomials poly = lens.poly;
  const axis_map u_from_x = lens.u_from_x, v_from_y = lens.v_from_y;
  const axis_map x_from_u = lens.x_from_u, y_from_v = lens.y_from_v;
  const double fold_free_U = lens.fold_free_U, fold_free_V = lens.fold_free_V;
  const double px_per_u = x_from_u.scale, px_per_v = y_from_v.scale;
  double tu[L], tv[L], u[L], v[L];
  for (size_t k = 0; k < L; ++k) {
    tu[k] = u_from_x(in[k].x);
    tv[k] = v_from_y(in[k].y);
  }
  // The start: u = tu / px(tu, tv), v = tv / py(tu, tv), with one reciprocal
  // of px py, where both are at least a half (else the point itself: a
  // pincushion's polynomials reach zero far out, and beyond it the step
  // leaves the centre's branch).
  for (size_t k = 0; k < L; ++k) {
    double px, py;
    poly.scales(tu[k], tv[k], &px, &py);
    const double r = 1 / (px * py);
    const bool fixed_point = (px >= 0.5) & (py >= 0.5);
    u[k] = lens_model::pick(fixed_point, tu[k] * py * r, tu[k]);
    v[k] = lens_model::pick(fixed_point, tv[k] * px * r, tv[k]);
  }
  double miss2[L];
  uint64_t moving[L];
  for (size_t k = 0; k < L; ++k) moving[k] = 1;
  for (int s = 0; s <= common_steps; ++s) {
    // The miss at every lane's point; the lanes still above `frozen` take
    // the step made from it.
    uint64_t any = 0;
    for (size_t k = 0; k < L; ++k) {
      double nu = u[k], nv = v[k], fu, fv;
      poly.step(tu[k], tv[k], &nu, &nv, &fu, &fv);
      const double ex = fu * px_per_u, ey = fv * px_per_v;
      miss2[k] = ex * ex + ey * ey;
      const uint64_t still =
          moving[k] & static_cast<uint64_t>(miss2[k] > frozen * frozen) & (s < common_steps);
      u[k] = lens_model::pick(still != 0, nu, u[k]);
      v[k] = lens_model::pick(still != 0, nv, v[k]);
      moving[k] = still;
      any |= still;
    }
    if (!any) break;
  }
  // The residuals where the lanes stopped (accept's arithmetic), and the
  // results.
  for (size_t k = 0; k < L; ++k) {
    const double residual = sqrt(miss2[k]);
    b->tu[k] = tu[k];
    b->tv[k] = tv[k];
    b->u[k] = u[k];
    b->v[k] = v[k];
    b->x[k] = x_from_u(u[k]);
    b->y[k] = y_from_v(v[k]);
    b->residual[k] = residual;
    b->done[k] = static_cast<uint64_t>(residual <= max_residual) &
                 static_cast<uint64_t>(u[k] * u[k] <= fold_free_U) &
                 static_cast<uint64_t>(v[k] * v[k] <= fold_free_V);
  }
}

// Full blocks, and up to a vector's worth for the rest (a single point
// costs four lanes, not sixteen). A lane's bits are the same in either.
QLB_WIDER_VECTORS
static void common_newton(const common_case &lens, const image_point *in, lane_block *b) {
  newton_lanes<lanes>(lens, in, b);
}
constexpr size_t short_lanes = 4;
QLB_WIDER_VECTORS
static void common_newton_short(const common_case &lens, const image_point *in, lane_block *b) {
  newton_lanes<short_lanes>(lens, in, b);
}

void lens_model::distort_points(const image_point *in, size_t n, inverse_result *out) const {
  const common_case lens{polynomials(c_), u_from_x_, v_from_y_, x_from_u_,
                         y_from_v_,       common_U_, common_V_};
  lane_block b;
  image_point padded[lanes];
  for (size_t base = 0; base < n;) {
    const size_t left = n - base;
    const size_t block = left >= lanes ? lanes : short_lanes;
    const size_t m = std::min(block, left);
    const image_point *points = in + base;
    if (m < block) {
      // The last block: the spare lanes repeat the first point.
      for (size_t k = 0; k < block; ++k) padded[k] = points[k < m ? k : 0];
      points = padded;
    }
    if (block == lanes)
      common_newton(lens, points, &b);
    else
      common_newton_short(lens, points, &b);
    for (size_t k = 0; k < m; ++k) {
      inverse_result &r = out[base + k];
      if (b.done[k] && !degenerate_) {
        r = inverse_result{image_point{b.x[k], b.y[k]}, b.residual[k], true};
        continue;
      }
      r = inverse_result{in[base + k], INFINITY, false};
      const double tu = b.tu[k], tv = b.tv[k];
      if (degenerate_ || !isfinite(tu) || !isfinite(tv)) continue;
      if (!accept(tu, tv, b.u[k], b.v[k], &r)) solve_carefully(tu, tv, &r, &b.u[k], &b.v[k]);
    }
    base += m;
  }
}

inverse_result lens_model::distort_point(image_point undistorted) const {
  inverse_result r;
  distort_points(&undistorted, 1, &r);
  return r;
}

bool lens_model::fold_between(double u, double v) const {
  const double U = u * u, V = v * v;
  if (U <= fold_free_U_ && V <= fold_free_V_) return false;
  return !fold_.positive_on_segment(U, V);
}

bool lens_model::beyond_fold(image_point distorted) const {
  if (degenerate_) return false;
  return fold_between(u_from_x_(distorted.x), v_from_y_(distorted.y));
}

double lens_model::fold_radius(double dx, double dy) const {
  const double length = hypot(dx, dy);
  if (degenerate_ || !(length > 0) || !isfinite(length)) return INFINITY;
  const double du = dx / length * u_from_x_.scale, dv = dy / length * v_from_y_.scale;
  const double tau = fold_.first_fold(du * du, dv * dv);
  return isfinite(tau) ? sqrt(tau) : INFINITY;
}

}  // namespace lens
