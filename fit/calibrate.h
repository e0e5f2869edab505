// The lens from photos of a lens grid: the lens values named to be solved,
// together with each view's pose (and the focal, when named), minimising the
// corners' reprojection error in the distorted image, in pixels.
//
// The model of a view: the board's inner corner (i, j) at (i, j, 0) in
// squares, turned and moved by the view's pose into camera space (x right,
// y up, looking down -z), through a pinhole of the camera's focal to the
// undistorted image, then through the lens's inverse to the distorted image,
// where the corner was seen. The solve runs in double with automatic
// derivatives (fit/lens_form.h); every figure reported comes from the exact
// single-precision lens (lens::lens_model) with the solved values rounded to
// float, as the shader will read them.
#pragma once

#include <string>
#include <vector>

#include "fit/corners.h"
#include "lens/description.h"
#include "lens/lens_model.h"

namespace fit {

// What may be solved: the lens values of fit/lens_form.h and the focal.
struct calibration_unknowns {
  bool value[7] = {};  // indexed by fit::value
  bool focal = false;
};

// "distortion,quartic,focal": names from distortion, quartic, curvature_x,
// curvature_y, squeeze, x_offset, y_offset, focal. Throws base::error naming
// an unknown or repeated name.
calibration_unknowns parse_calibration_unknowns(const std::string &names);
// The same list as text, in the order above.
std::string unknowns_text(const calibration_unknowns &u);

// The solve's default when --solve is not given.
constexpr const char *default_calibration_unknowns = "distortion,quartic";

struct calibration_problem {
  // The camera and lens values held (and the starting values of those
  // solved), and the frame's size.
  lens::description start;
  grid_size grid;
  std::vector<grid_view> views;
  calibration_unknowns solve;
};

struct view_figures {
  std::string image;
  int corners = 0;
  double rms_px = 0, max_px = 0;
};

// One corner as seen and as the solved lens and pose put it.
struct corner_residual {
  size_t view;
  int i, j;
  lens::image_point seen, reprojected;
};

struct calibration {
  lens::description lens;  // the solved values, rounded to float
  double rms_px = 0, max_px = 0;
  corner_residual worst{};  // the corner of max_px
  std::vector<view_figures> views;
  std::vector<corner_residual> residuals;

  // The convex hull of every view's corners, and the share of the frame's
  // area inside it; the largest distance of a corner from the frame's centre
  // over the distance of the frame's corner from it.
  std::vector<lens::image_point> hull;
  double hull_area_share = 0;
  double radius_share = 0;
  // The corners' bounding box, for the warning that they do not reach the
  // frame's edges.
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;

  int iterations = 0;
  double solve_seconds = 0;
  // What the user should hear about the result: corners short of the edges,
  // a view or a corner far above the others.
  std::vector<std::string> warnings;
};

// Throws base::error for what cannot be solved (too few views or corners
// for the unknowns, focal with fewer than three views, a view whose corners
// do not span the board, corners all near the centre), and for a solve that
// fails, does not converge or gives a lens that cannot reproject its corners.
calibration calibrate(const calibration_problem &p);

}  // namespace fit
