#include "tests/fit/grid_views.h"

#include <math.h>

#include <algorithm>

namespace grid_test {
namespace {

constexpr double degrees = M_PI / 180;

void multiply(const double a[3][3], const double b[3][3], double out[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      out[r][c] = 0;
      for (int k = 0; k < 3; ++k) out[r][c] += a[r][k] * b[k][c];
    }
}

// Board squares, centred: corner (i, j) of the inner grid, j down the board.
struct centred {
  double ci, cj;
  explicit centred(fit::grid_size g) : ci((g.cols - 1) / 2.0), cj((g.rows - 1) / 2.0) {}
};

}  // namespace

placed_grid::placed_grid(const grid_pose &pose, fit::grid_size grid) {
  const double a = pose.tilt_x_deg * degrees, b = pose.tilt_y_deg * degrees,
               c = pose.roll_deg * degrees;
  const double Rx[3][3] = {{1, 0, 0}, {0, cos(a), -sin(a)}, {0, sin(a), cos(a)}};
  const double Ry[3][3] = {{cos(b), 0, sin(b)}, {0, 1, 0}, {-sin(b), 0, cos(b)}};
  const double Rz[3][3] = {{cos(c), -sin(c), 0}, {sin(c), cos(c), 0}, {0, 0, 1}};
  double yx[3][3];
  multiply(Ry, Rx, yx);
  multiply(Rz, yx, R);
  const centred k(grid);
  // The pose's translation places the board's centre; the corners' origin
  // (corner 0, 0) then sits at R (-ci, cj, 0) from it.
  const double centre[3] = {pose.shift_x, pose.shift_y, -pose.distance};
  for (int r = 0; r < 3; ++r) t[r] = centre[r] + R[r][0] * -k.ci + R[r][1] * k.cj;
}

void placed_grid::camera_point(double i, double j, double p[3]) const {
  // Board x along i, board y up, so j runs down the board.
  for (int r = 0; r < 3; ++r) p[r] = R[r][0] * i + R[r][1] * -j + t[r];
}

bool placed_grid::board_point(double tx, double ty, double *i, double *j) const {
  // The ray s (tx, ty, -1) meets the plane of R (i, -j, 0) + t where the
  // board's z of R^T (s d - t) is 0.
  const double d[3] = {tx, ty, -1};
  double Rtd[3], Rtt[3];
  for (int c = 0; c < 3; ++c) {
    Rtd[c] = R[0][c] * d[0] + R[1][c] * d[1] + R[2][c] * d[2];
    Rtt[c] = R[0][c] * t[0] + R[1][c] * t[1] + R[2][c] * t[2];
  }
  if (fabs(Rtd[2]) < 1e-12) return false;
  const double s = Rtt[2] / Rtd[2];
  if (!(s > 0)) return false;
  *i = s * Rtd[0] - Rtt[0];
  *j = -(s * Rtd[1] - Rtt[1]);
  return true;
}

lens::image_point undistorted_point(const lens::description &d, const double p[3]) {
  const double aspect = lens::effective_aspect(d);
  const double A = d.cam.aperture, Hf = A / aspect, F = d.cam.focal;
  const double tx = p[0] / -p[2], ty = p[1] / -p[2];
  return {(tx * F / A + 0.5) * d.width, (0.5 - ty * F / Hf) * d.height};
}

fit::grid_view ideal_corners(const lens::lens_model &lens, const grid_pose &pose,
                             fit::grid_size grid, const std::string &name) {
  const placed_grid board(pose, grid);
  fit::grid_view view{name, {}};
  for (int j = 0; j < grid.rows; ++j)
    for (int i = 0; i < grid.cols; ++i) {
      double p[3];
      board.camera_point(i, j, p);
      const lens::inverse_result r = lens.distort_point(undistorted_point(lens.desc(), p));
      view.corners.push_back({i, j, r.distorted.x, r.distorted.y});
    }
  return view;
}

std::vector<unsigned char> grid_picture(const lens::lens_model &lens, const grid_pose &pose,
                                        fit::grid_size grid) {
  const lens::description &d = lens.desc();
  const placed_grid board(pose, grid);
  const double aspect = lens::effective_aspect(d);
  const double A = d.cam.aperture, Hf = A / aspect, F = d.cam.focal;
  std::vector<unsigned char> out(static_cast<size_t>(d.width) * d.height);
  constexpr int n = 4;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      double sum = 0;
      for (int sy = 0; sy < n; ++sy)
        for (int sx = 0; sx < n; ++sx) {
          const float px = static_cast<float>(x + (sx + 0.5) / n);
          const float py = static_cast<float>(y + (sy + 0.5) / n);
          const lens::image_point u = lens.undistort_point(px, py).undistorted;
          const double tx = (u.x / d.width - 0.5) * A / F;
          const double ty = (0.5 - u.y / d.height) * Hf / F;
          double bi, bj, v = 0.5;
          if (board.board_point(tx, ty, &bi, &bj)) {
            // Squares between the inner corners and one more all round, then
            // a white border one square wide.
            if (bi >= -1 && bi <= grid.cols && bj >= -1 && bj <= grid.rows)
              v = ((static_cast<long>(floor(bi)) + static_cast<long>(floor(bj))) & 1) ? 0.95 : 0.05;
            else if (bi >= -1.5 && bi <= grid.cols + 0.5 && bj >= -1.5 && bj <= grid.rows + 0.5)
              v = 0.95;
          }
          sum += v;
        }
      out[static_cast<size_t>(y) * d.width + x] =
          static_cast<unsigned char>(std::lround(255 * sum / (n * n)));
    }
  return out;
}

namespace {

// True when the board and its border lie inside the distorted frame with a
// margin of 3 pixels.
bool board_inside(const lens::lens_model &lens, const grid_pose &pose, fit::grid_size grid) {
  const lens::description &d = lens.desc();
  const placed_grid board(pose, grid);
  const double w = grid.cols + 2, h = grid.rows + 2;
  for (int e = 0; e < 4 * 40; ++e) {
    const double f = (e % 40) / 40.0;
    double bi = -1.5, bj = -1.5;
    switch (e / 40) {
      case 0:
        bi += f * w;
        break;
      case 1:
        bi += w, bj += f * h;
        break;
      case 2:
        bi += w - f * w, bj += h;
        break;
      default:
        bj += h - f * h;
        break;
    }
    double p[3];
    board.camera_point(bi, bj, p);
    if (!(p[2] < 0)) return false;
    const lens::inverse_result r = lens.distort_point(undistorted_point(d, p));
    if (!(r.ok && r.distorted.x > 3 && r.distorted.x < d.width - 3 && r.distorted.y > 3 &&
          r.distorted.y < d.height - 3))
      return false;
  }
  return true;
}

}  // namespace

std::vector<grid_pose> spread_poses(const lens::lens_model &lens, int n, fit::grid_size grid) {
  // The direction to shift towards and the tilts about x and y, per view:
  // the centre, then the frame's corners, then its edges.
  const double setups[9][5] = {{0, 0, 0, 0, 0},      {-1, 1, 20, 25, 5},    {1, 1, 20, -25, -5},
                               {1, -1, -20, -25, 3}, {-1, -1, -20, 25, -3}, {-1, 0, 0, 30, 8},
                               {1, 0, 0, -30, -8},   {0, 1, 30, 0, 2},      {0, -1, -30, 0, -2}};
  const lens::description &d = lens.desc();
  const double tan_half_x = d.cam.aperture / 2 / d.cam.focal;
  std::vector<grid_pose> poses;
  for (int k = 0; k < n && k < 9; ++k) {
    const double *s = setups[k];
    // One view alone fills what it can; several each cover half the
    // frame's width, shifted as far towards their side as the frame lets
    // them.
    const double share = n == 1 ? 1.0 : 0.55;
    double distance = (grid.cols + 2) / (share * 2 * tan_half_x);
    grid_pose pose{distance, 0, 0, s[2], s[3], s[4]};
    while (!board_inside(lens, pose, grid) && distance < 1e3) pose.distance = distance *= 1.03;
    // Across, then up or down: into the frame's corner for a diagonal.
    for (int axis = 0; axis < 2; ++axis)
      for (double step = 0.01 * distance;;) {
        grid_pose moved = pose;
        (axis == 0 ? moved.shift_x : moved.shift_y) += s[axis] * step;
        if (s[axis] == 0 || !board_inside(lens, moved, grid)) break;
        pose = moved;
      }
    poses.push_back(pose);
  }
  return poses;
}

}  // namespace grid_test
