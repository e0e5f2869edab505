// Lens-grid photos made to order: an ideal checkerboard under a known pose,
// seen through a known lens, as the corners a perfect detector would find and
// as the picture a camera would take. The picture is bent with the lens's own
// redistort mapping (each distorted pixel shows the undistorted point the
// forward mapping gives it), supersampled, so that a corner finder meets the
// lens as it meets a real plate.
#pragma once

#include <string>
#include <vector>

#include "fit/corners.h"
#include "lens/lens_model.h"

namespace grid_test {

// A view's pose as a photographer sets it up: the grid's centre `distance`
// squares in front of the camera, shifted by (shift_x, shift_y) squares,
// tilted about the camera's x and y axes and turned about its view axis, in
// degrees.
struct grid_pose {
  double distance, shift_x, shift_y, tilt_x_deg, tilt_y_deg, roll_deg;
};

// The board's corner (i, j) in camera space (x right, y up, looking down -z)
// and back, for a grid of `grid` inner corners centred on the pose.
struct placed_grid {
  placed_grid(const grid_pose &pose, fit::grid_size grid);
  void camera_point(double i, double j, double p[3]) const;
  // Where the ray of tangents (tx, ty) meets the board, in board squares;
  // false when it misses the board's plane.
  bool board_point(double tx, double ty, double *i, double *j) const;
  double R[3][3], t[3];
};

// The undistorted image point of a camera-space point, through the lens's
// pinhole (its focal, aperture and aspect).
lens::image_point undistorted_point(const lens::description &d, const double p[3]);

// The corners of the view as the lens puts them in the distorted image
// (exact inverse of the library's lens), in the library's convention.
fit::grid_view ideal_corners(const lens::lens_model &lens, const grid_pose &pose,
                             fit::grid_size grid, const std::string &name);

// The view as an 8-bit grey picture, rows top to bottom: the board with a
// white border of half a square, on mid grey, 4x4 samples a pixel.
std::vector<unsigned char> grid_picture(const lens::lens_model &lens, const grid_pose &pose,
                                        fit::grid_size grid);

// Poses for n views (up to 9), each tilted another way and shifted towards
// another part of the frame, each as near as it can be with the whole board
// and its border still inside the distorted frame: together they reach most
// of the frame, as a lens grid shot from several angles does.
std::vector<grid_pose> spread_poses(const lens::lens_model &lens, int n, fit::grid_size grid);

}  // namespace grid_test
