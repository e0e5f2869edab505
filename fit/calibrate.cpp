#include "fit/calibrate.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>
#include <glog/logging.h>
#include <math.h>
#include <stdio.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include "base/error.h"
#include "base/number_text.h"
#include "fit/lens_form.h"

namespace fit {
namespace {

using base::error;

static_assert(value_count == 7, "calibration_unknowns holds one flag per lens value");

// Figures in messages, the same text in every locale.
std::string number(double v) { return base::general_text(v, 3); }
std::string whole(double v) { return base::fixed_text(v, 0); }

std::string quoted_name(const std::string &name) { return "'" + name + "'"; }

// The ray of a board corner in camera space, as the tangents of the
// undistorted image, from the view's pose (angle-axis rotation, then the
// translation) and the focal over the frame's own. Camera space: x right,
// y up, looking down -z. [pure]
template <typename T>
bool corner_tangents(const T *pose, const T &focal_ratio, double i, double j, T *tx, T *ty) {
  const T board[3] = {T(i), T(j), T(0)};
  T p[3];
  ceres::AngleAxisRotatePoint(pose, board, p);
  p[0] += pose[3];
  p[1] += pose[4];
  p[2] += pose[5];
  if (!(p[2] < T(0))) return false;  // behind the camera
  const T s = focal_ratio / -p[2];
  *tx = p[0] * s;
  *ty = p[1] * s;
  return true;
}

// One corner's reprojection error in the distorted image, in pixels: the
// residual of the solve. Blocks: the lens values, the focal, the view's pose.
struct corner_cost {
  frame f;
  double i, j, x, y;
  int steps;
  template <typename T>
  bool operator()(const T *values, const T *focal, const T *pose, T *residual) const {
    T tx, ty;
    if (!corner_tangents(pose, focal[0] / f.focal, i, j, &tx, &ty)) return false;
    T ux, uy, dx, dy;
    undistorted_point_from_tangents(f, tx, ty, &ux, &uy);
    distort_point(f, values, ux, uy, &dx, &dy, steps);
    residual[0] = dx - x;
    residual[1] = dy - y;
    return true;
  }
};

// A homography from the board's (i, j) to points m, by the normalised direct
// linear transform. False when the points do not span it (all in a line).
bool board_homography(const std::vector<board_corner> &corners,
                      const std::vector<Eigen::Vector2d> &m, Eigen::Matrix3d *H) {
  const size_t n = corners.size();
  // Each side moved to its centroid and scaled to a mean distance of sqrt 2.
  auto normaliser = [n](auto point) {
    Eigen::Vector2d c(0, 0);
    for (size_t k = 0; k < n; ++k) c += point(k);
    c /= static_cast<double>(n);
    double d = 0;
    for (size_t k = 0; k < n; ++k) d += (point(k) - c).norm();
    d /= static_cast<double>(n);
    Eigen::Matrix3d N = Eigen::Matrix3d::Identity();
    const double s = d > 0 ? std::sqrt(2.0) / d : 1;
    N(0, 0) = N(1, 1) = s;
    N(0, 2) = -s * c.x();
    N(1, 2) = -s * c.y();
    return N;
  };
  const Eigen::Matrix3d Nb =
      normaliser([&](size_t k) { return Eigen::Vector2d(corners[k].i, corners[k].j); });
  const Eigen::Matrix3d Nm = normaliser([&](size_t k) { return m[k]; });
  Eigen::MatrixXd A(2 * n, 9);
  for (size_t k = 0; k < n; ++k) {
    const Eigen::Vector3d b = Nb * Eigen::Vector3d(corners[k].i, corners[k].j, 1);
    const Eigen::Vector3d p = Nm * Eigen::Vector3d(m[k].x(), m[k].y(), 1);
    A.row(2 * k) << b.x(), b.y(), 1, 0, 0, 0, -p.x() * b.x(), -p.x() * b.y(), -p.x();
    A.row(2 * k + 1) << 0, 0, 0, b.x(), b.y(), 1, -p.y() * b.x(), -p.y() * b.y(), -p.y();
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeFullV);
  const Eigen::VectorXd &s = svd.singularValues();
  // A second null direction: the points lie in a line (or fewer than four).
  if (!(s(7) > 1e-9 * s(0))) return false;
  const Eigen::VectorXd h = svd.matrixV().col(8);
  Eigen::Matrix3d Hn;
  Hn << h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), h(8);
  *H = Nm.inverse() * Hn * Nb;
  *H /= H->norm();
  return H->allFinite();
}

// The view's pose from its homography to normalised image points (a pinhole
// camera looking down +z, y down), turned into camera space (y up, looking
// down -z): a half turn about x.
void pose_from_homography(const Eigen::Matrix3d &H, double pose[6]) {
  double lambda = 1 / H.col(0).norm();
  if (H(2, 2) * lambda < 0) lambda = -lambda;  // the board in front
  const Eigen::Vector3d r1 = lambda * H.col(0), r2 = lambda * H.col(1), t = lambda * H.col(2);
  Eigen::Matrix3d R;
  R.col(0) = r1;
  R.col(1) = r2;
  R.col(2) = r1.cross(r2);
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(R, Eigen::ComputeFullU | Eigen::ComputeFullV);
  R = svd.matrixU() * svd.matrixV().transpose();
  const Eigen::Matrix3d flip = Eigen::Vector3d(1, -1, -1).asDiagonal();
  const Eigen::Matrix3d Rc = flip * R;
  const Eigen::Vector3d tc = flip * t;
  double column_major[9];
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) column_major[3 * c + r] = Rc(r, c);
  ceres::RotationMatrixToAngleAxis(column_major, pose);
  pose[3] = tc.x();
  pose[4] = tc.y();
  pose[5] = tc.z();
}

// The convex hull of points (monotone chain), counter-clockwise in a y-up
// sense; fewer than three points are returned as they are.
std::vector<lens::image_point> convex_hull(std::vector<lens::image_point> p) {
  std::sort(p.begin(), p.end(), [](const lens::image_point &a, const lens::image_point &b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  if (p.size() < 3) return p;
  auto cross = [](const lens::image_point &o, const lens::image_point &a,
                  const lens::image_point &b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<lens::image_point> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  h.resize(k - 1);
  return h;
}

double polygon_area(const std::vector<lens::image_point> &h) {
  double a = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    const lens::image_point &p = h[i], &q = h[(i + 1) % h.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return std::fabs(a) / 2;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool any_lens_value(const calibration_unknowns &u) {
  for (const bool b : u.value)
    if (b) return true;
  return false;
}

// Where the corners reach: hull, radius, bounding box.
void measure_coverage(const calibration_problem &p, calibration *c) {
  const double W = p.start.width, H = p.start.height;
  std::vector<lens::image_point> all;
  c->x_min = W, c->x_max = 0, c->y_min = H, c->y_max = 0;
  double r_max = 0;
  for (const grid_view &v : p.views)
    for (const board_corner &k : v.corners) {
      all.push_back({k.x, k.y});
      c->x_min = std::min(c->x_min, k.x), c->x_max = std::max(c->x_max, k.x);
      c->y_min = std::min(c->y_min, k.y), c->y_max = std::max(c->y_max, k.y);
      r_max = std::max(r_max, std::hypot(k.x - W / 2, k.y - H / 2));
    }
  c->hull = convex_hull(all);
  c->hull_area_share = c->hull.size() >= 3 ? polygon_area(c->hull) / (W * H) : 0;
  c->radius_share = r_max / std::hypot(W / 2, H / 2);
}

// The share of the frame beyond which corners must reach on every side
// before the lens is said to be extrapolated there.
constexpr double edge_margin = 0.1;
// A solve that moves the lens's shape needs corners at least this far out
// (of the way from the frame's centre to its corner): nearer the centre
// every lens looks alike.
constexpr double degenerate_radius = 0.25;
// Newton steps in the solve's inverse of the lens, and when they are not
// enough: the largest distance in pixels, over the corners, between the
// inverse after those steps and after many.
constexpr int quick_steps = 4, careful_steps = 12;
constexpr double inverse_tolerance_px = 1e-4;
constexpr int max_iterations = 200;

// The robust loss's scale in pixels: corners within it weigh as in least
// squares (a detector's noise is a tenth of it), corners far beyond it (a
// wrong detection) hardly at all, so that one cannot pull the lens.
constexpr double robust_scale_px = 1.0;

// How far `steps` Newton steps of the inverse fall short of many, at the
// corners' reprojections under the current values.
double inverse_miss(const calibration_problem &p, const frame &f, const double *values,
                    double focal, const std::vector<std::array<double, 6>> &poses, int steps) {
  double worst = 0;
  for (size_t v = 0; v < p.views.size(); ++v)
    for (const board_corner &k : p.views[v].corners) {
      double tx, ty, ux, uy, x0, y0, x1, y1;
      if (!corner_tangents(poses[v].data(), focal / f.focal, k.i, k.j, &tx, &ty)) return INFINITY;
      undistorted_point_from_tangents(f, tx, ty, &ux, &uy);
      distort_point(f, values, ux, uy, &x0, &y0, steps);
      distort_point(f, values, ux, uy, &x1, &y1, 3 * careful_steps);
      const double miss = std::hypot(x1 - x0, y1 - y0);
      if (!isfinite(miss)) return INFINITY;
      worst = std::max(worst, miss);
    }
  return worst;
}

}  // namespace

calibration_unknowns parse_calibration_unknowns(const std::string &names) {
  calibration_unknowns u;
  size_t start = 0;
  for (;;) {
    const size_t comma = names.find(',', start);
    const std::string name = names.substr(start, comma - start);
    bool *flag = name == "focal" ? &u.focal : nullptr;
    for (int v = 0; v < value_count; ++v)
      if (name == value_names[v]) flag = &u.value[v];
    if (!flag)
      throw error("--solve: unknown value '" + name +
                  "' (expected names from distortion, quartic, curvature_x, curvature_y, "
                  "squeeze, x_offset, y_offset, focal, comma-separated)");
    if (*flag) throw error("--solve: '" + name + "' named twice");
    *flag = true;
    if (comma == std::string::npos) return u;
    start = comma + 1;
  }
}

std::string unknowns_text(const calibration_unknowns &u) {
  std::string text;
  for (int v = 0; v < value_count; ++v)
    if (u.value[v]) text += (text.empty() ? "" : ",") + std::string(value_names[v]);
  if (u.focal) text += text.empty() ? "focal" : ",focal";
  return text;
}

calibration calibrate(const calibration_problem &p) {
  const lens::description &d0 = p.start;
  const frame f = frame_of(d0);
  const calibration_unknowns &u = p.solve;
  const size_t n_views = p.views.size();

  // What can be solved from these corners.
  if (p.grid.cols < 2 || p.grid.rows < 2) throw error("a grid needs at least 2x2 inner corners");
  if (n_views == 0) throw error("no views to calibrate from");
  if (!any_lens_value(u) && !u.focal) throw error("--solve names nothing to solve");
  if (u.focal && n_views < 3)
    throw error("solving the focal needs at least three views of the grid at different tilts, " +
                std::to_string(n_views) + " given");
  size_t n_corners = 0;
  for (const grid_view &v : p.views) {
    if (v.corners.size() < 4)
      throw error("view " + quoted_name(v.name) + " has " + std::to_string(v.corners.size()) +
                  " corners: a view needs at least 4 to place the grid");
    n_corners += v.corners.size();
  }
  int n_unknowns = 6 * static_cast<int>(n_views) + (u.focal ? 1 : 0);
  for (const bool b : u.value) n_unknowns += b ? 1 : 0;
  if (2 * n_corners < static_cast<size_t>(n_unknowns) + 2 * n_views)
    throw error("too few corners: " + std::to_string(n_corners) + " corners in " +
                std::to_string(n_views) + " views for " + std::to_string(n_unknowns) +
                " unknowns (" + unknowns_text(u) + " and six for each view's pose)");

  calibration c;
  measure_coverage(p, &c);
  if (any_lens_value(u) && c.radius_share < degenerate_radius)
    throw error("degenerate: every corner lies within " + whole(100 * c.radius_share) +
                "% of the way from the frame's centre to its corner, where lenses look alike; "
                "shoot the grid to fill the frame");

  const auto started = std::chrono::steady_clock::now();
  const lens::lens_model start_lens(d0);
  if (start_lens.degenerate())
    throw error(
        "no lens can be made of the starting values (a focal, aperture, aspect or squeeze "
        "of 0)");

  // Starting poses from each view's homography to the corners undistorted
  // with the starting lens; the focal from the homographies too when solved.
  std::vector<Eigen::Matrix3d> homographies(n_views);
  for (size_t v = 0; v < n_views; ++v) {
    const grid_view &view = p.views[v];
    std::vector<Eigen::Vector2d> m;
    for (const board_corner &k : view.corners) {
      const lens::forward_result r =
          start_lens.undistort_point(static_cast<float>(k.x), static_cast<float>(k.y));
      double tx, ty;
      tangents_from_undistorted_point(f, r.undistorted.x, r.undistorted.y, &tx, &ty);
      m.emplace_back(tx, -ty);
    }
    if (!board_homography(view.corners, m, &homographies[v]))
      throw error("view " + quoted_name(view.name) +
                  ": its corners lie in a line and do not place the grid");
  }
  double focal = f.focal;
  if (u.focal) {
    // Columns of diag(1/g, 1/g, 1) H, g the focal over the starting one, are
    // orthogonal and of equal length: two equations in a = 1/g² per view.
    double cc = 0, cd = 0;
    for (const Eigen::Matrix3d &H : homographies) {
      const double c1 = H(0, 0) * H(0, 1) + H(1, 0) * H(1, 1), d1 = H(2, 0) * H(2, 1);
      const double c2 =
          H(0, 0) * H(0, 0) + H(1, 0) * H(1, 0) - H(0, 1) * H(0, 1) - H(1, 1) * H(1, 1);
      const double d2 = H(2, 0) * H(2, 0) - H(2, 1) * H(2, 1);
      cc += c1 * c1 + c2 * c2;
      cd += c1 * d1 + c2 * d2;
    }
    const double a = -cd / cc;
    if (!(a > 0) || !isfinite(a) || !(1 / std::sqrt(a) < 1e3 && 1 / std::sqrt(a) > 1e-3))
      throw error(
          "degenerate: the views' tilts do not tell the focal (tilt the grid by 20 "
          "degrees or more between views, or give --focal and leave it out of --solve)");
    focal = f.focal / std::sqrt(a);
  }
  std::vector<std::array<double, 6>> poses(n_views);
  for (size_t v = 0; v < n_views; ++v) {
    Eigen::Matrix3d H = homographies[v];
    H.row(0) *= f.focal / focal;
    H.row(1) *= f.focal / focal;
    pose_from_homography(H, poses[v].data());
    // Corners that do not lie on one plane in front of the camera (a table
    // of another grid, or of no grid) give a pose that puts some behind it.
    for (const board_corner &k : p.views[v].corners) {
      double tx, ty;
      if (!corner_tangents(poses[v].data(), focal / f.focal, k.i, k.j, &tx, &ty))
        throw error("view " + quoted_name(p.views[v].name) +
                    ": its corners do not place one grid in front of the camera (check --grid and "
                    "the corners' order)");
    }
  }

  double values[value_count];
  values_of(d0, values);
  // The problem with `steps` Newton steps in the lens's inverse for every
  // corner: few steps for speed, more where they did not converge (below).
  std::vector<int> held;
  for (int v = 0; v < value_count; ++v)
    if (!u.value[v]) held.push_back(v);
  auto problem_of = [&](int steps) {
    ceres::Problem::Options problem_options;
    problem_options.manifold_ownership = ceres::TAKE_OWNERSHIP;
    auto problem = std::make_unique<ceres::Problem>(problem_options);
    for (size_t v = 0; v < n_views; ++v)
      for (const board_corner &k : p.views[v].corners) {
        auto *cost =
            new ceres::AutoDiffCostFunction<corner_cost, 2, value_count, 1, 6>(new corner_cost{
                f, static_cast<double>(k.i), static_cast<double>(k.j), k.x, k.y, steps});
        problem->AddResidualBlock(cost, new ceres::CauchyLoss(robust_scale_px), values, &focal,
                                  poses[v].data());
      }
    if (held.size() == value_count)
      problem->SetParameterBlockConstant(values);
    else if (!held.empty())
      problem->SetManifold(values, new ceres::SubsetManifold(value_count, held));
    if (u.value[squeeze]) problem->SetParameterLowerBound(values, squeeze, 1e-3);
    if (u.focal)
      problem->SetParameterLowerBound(&focal, 0, 1e-3 * f.focal);
    else
      problem->SetParameterBlockConstant(&focal);
    return problem;
  };
  auto solve = [&](ceres::Problem &problem) {
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_SCHUR;
    options.max_num_iterations = max_iterations;
    options.function_tolerance = 1e-12;
    options.parameter_tolerance = 1e-12;
    options.gradient_tolerance = 1e-14;
    options.num_threads = 1;
    // Failures are said once, by the error below, never logged.
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    c.iterations += static_cast<int>(summary.iterations.size());
    if (summary.termination_type == ceres::NO_CONVERGENCE)
      throw error("the solve did not converge in " + std::to_string(max_iterations) +
                  " iterations; no result (check the grid size and the camera's values)");
    if (summary.termination_type != ceres::CONVERGENCE)
      throw error("the solve failed: " + summary.message);
  };
  // Four steps from the undistorted point reach the inverse of the lenses met
  // in practice to far below the corners' noise. Where they do not (a strong
  // lens), the solve goes on from where it stopped with more, so that what
  // it minimised is the distorted-image error that the exact lens reports.
  std::unique_ptr<ceres::Problem> problem = problem_of(quick_steps);
  solve(*problem);
  if (inverse_miss(p, f, values, focal, poses, quick_steps) > inverse_tolerance_px) {
    problem = problem_of(careful_steps);
    solve(*problem);
  }
  // Values the corners do not tell apart (a squeeze with no distortion to
  // divide, the focal against the distance in views seen square-on) leave
  // the normal equations singular at the solution: said, never printed as a
  // result.
  {
    ceres::Covariance::Options co;
    co.algorithm_type = ceres::SPARSE_QR;
    ceres::Covariance covariance(co);
    std::vector<std::pair<const double *, const double *>> blocks;
    if (held.size() < value_count) blocks.emplace_back(values, values);
    if (u.focal) blocks.emplace_back(&focal, &focal);
    // Ceres logs a rank it finds short through glog: the error below says it
    // once, on one line.
    const int log_level = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_FATAL;
    const bool determined = covariance.Compute(blocks, problem.get());
    FLAGS_minloglevel = log_level;
    if (!determined)
      throw error("degenerate: these corners do not determine " + unknowns_text(u) +
                  " (the values and the views' poses trade against each other: tilt the grid "
                  "between views, fill the frame, or solve fewer values)");
  }

  // The result as the shader reads it, and every figure from the exact lens.
  lens::description solved = with_values(d0, values);
  solved.cam.focal = static_cast<float>(focal);
  const lens::lens_model lens(solved);
  if (lens.degenerate() || !isfinite(focal))
    throw error("degenerate: the solve gave no usable lens (" + unknowns_text(u) +
                " cannot be told apart by these corners)");
  frame fr = frame_of(solved);
  double sum_sq = 0;
  std::vector<double> view_rms;
  for (size_t v = 0; v < n_views; ++v) {
    const grid_view &view = p.views[v];
    view_figures figures{view.name, static_cast<int>(view.corners.size()), 0, 0};
    double view_sq = 0;
    for (const board_corner &k : view.corners) {
      double tx, ty, ux, uy;
      if (!corner_tangents(poses[v].data(), 1.0, k.i, k.j, &tx, &ty))
        throw error("degenerate: the solve put view " + quoted_name(view.name) +
                    "'s grid behind the camera");
      undistorted_point_from_tangents(fr, tx, ty, &ux, &uy);
      const lens::inverse_result r = lens.distort_point(lens::image_point{ux, uy});
      if (!r.ok)
        throw error("degenerate: the solved lens cannot reproject corner i " + std::to_string(k.i) +
                    ", j " + std::to_string(k.j) + " of view " + quoted_name(view.name) +
                    " (it folds there)");
      const corner_residual res{v, k.i, k.j, {k.x, k.y}, r.distorted};
      const double e = std::hypot(r.distorted.x - k.x, r.distorted.y - k.y);
      view_sq += e * e;
      figures.max_px = std::max(figures.max_px, e);
      if (e >= c.max_px) c.max_px = e, c.worst = res;
      c.residuals.push_back(res);
    }
    sum_sq += view_sq;
    figures.rms_px = std::sqrt(view_sq / static_cast<double>(view.corners.size()));
    view_rms.push_back(figures.rms_px);
    c.views.push_back(figures);
  }
  c.rms_px = std::sqrt(sum_sq / static_cast<double>(n_corners));
  c.lens = solved;
  c.solve_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // What the figures alone do not say.
  const double W = d0.width, H = d0.height;
  std::vector<std::string> short_of;
  if (c.x_min > edge_margin * W) short_of.push_back("left");
  if (c.x_max < (1 - edge_margin) * W) short_of.push_back("right");
  if (c.y_min > edge_margin * H) short_of.push_back("top");
  if (c.y_max < (1 - edge_margin) * H) short_of.push_back("bottom");
  if (!short_of.empty()) {
    std::string sides;
    for (size_t s = 0; s < short_of.size(); ++s)
      sides += (s == 0 ? "" : s + 1 == short_of.size() ? " and " : ", ") + short_of[s];
    c.warnings.push_back("the corners do not reach the frame's " + sides + " edge" +
                         (short_of.size() > 1 ? "s" : "") + " (they span x " + whole(c.x_min) +
                         " to " + whole(c.x_max) + ", y " + whole(H - c.y_max) + " to " +
                         whole(H - c.y_min) + " of " + std::to_string(d0.width) + "x" +
                         std::to_string(d0.height) +
                         ", from the bottom-left): the lens is extrapolated there");
  }
  if (n_views >= 2)
    for (size_t v = 0; v < n_views; ++v) {
      std::vector<double> others = view_rms;
      others.erase(others.begin() + static_cast<long>(v));
      const double typical = median(others);
      if (view_rms[v] > 3 * typical && view_rms[v] > 0.3)
        c.warnings.push_back("view " + quoted_name(c.views[v].image) + " has an RMS error of " +
                             number(view_rms[v]) + " px against " + number(typical) +
                             " px of the others: check its corners (a moved or bent grid, "
                             "blur, a wrong detection)");
    }
  if (c.max_px > 1 && c.max_px > 10 * c.rms_px)
    c.warnings.push_back("corner i " + std::to_string(c.worst.i) + ", j " +
                         std::to_string(c.worst.j) + " of view " +
                         quoted_name(p.views[c.worst.view].name) + " is " + number(c.max_px) +
                         " px off, far beyond the others: a wrong corner, which the solve "
                         "discounted");
  return c;
}

}  // namespace fit
