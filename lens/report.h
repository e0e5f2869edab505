// What a lens does to a W x H frame, worked out from the lens alone before
// anyone renders: the overscan an undistorted render needs so that the
// redistort map never samples beyond it, the part of the undistorted frame
// the plate covers and the crop of it with no black edge, where the lens
// folds, and how far it moves a pixel.
//
// All positions are in the frame's continuous pixel coordinates with the
// origin at the top-left corner, x right, y down (as in lens_model.h), unless
// a field says otherwise; report_json turns them into the maps' convention.
#pragma once

#include <string>

#include "lens/lens_model.h"
#include "lens/st_map.h"

namespace lens {

// A rectangle of image points: [x0, x1] x [y0, y1].
struct extent {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Whole pixels beyond the frame on each side.
struct side_pixels {
  int left = 0, right = 0, top = 0, bottom = 0;
};

enum class fold_place {
  none,      // no fold in the frame nor in the frame grown by its overscan
  overscan,  // a fold beyond the frame, inside the frame grown by its overscan
  frame,     // pixels of the frame lie beyond a fold
};

const char *fold_place_name(fold_place f);  // "none", "overscan", "frame"

struct lens_report {
  description reported;  // the lens and frame reported on (no aspect: the image's)
  float aspect = 0;      // the aspect in effect

  // Every point at which the redistort map samples the undistorted image (the
  // forward mapping of every pixel centre of the frame) lies in the frame
  // grown by these whole pixels, and no side could be a pixel smaller.
  side_pixels overscan;
  // The bounding box of those points: the part of the undistorted image that
  // the distorted plate shows (it reaches beyond the frame where overscan is
  // needed).
  extent plate;
  // The render that covers the overscan: grown by the same number of pixels
  // on the left and right (the larger of the two) and at the top and bottom,
  // so that the frame stays in its middle. `lensbend render --overscan X,Y`
  // and the maps' overscan take these X and Y.
  int overscan_x = 0, overscan_y = 0;
  // Whether those X and Y can be given: render grows the frame to at most
  // largest_grown_side a side, --overscan takes at most largest_overscan_option.
  bool render_takes_overscan = true, map_takes_overscan = true;
  // Its camera: film back grown with the frame, focal and the distortion
  // centre (the offsets, in film units) unchanged.
  description overscan_camera;

  // The largest rectangle centred in the frame, in whole pixels, that holds
  // no flagged pixel of the undistort map (no sample outside the plate, none
  // that did not converge or lies beyond a fold): the crop of the undistorted
  // plate with no black edge. Columns [crop_x, W - crop_x), rows
  // [crop_y, H - crop_y); empty (crop_x = W / 2 rounded up) when none.
  int crop_x = 0, crop_y = 0;
  long long undistort_flagged = 0;  // flagged pixels of the undistort map

  fold_place folds = fold_place::none;
  // The share of the frame's pixel centres that lie beyond a fold.
  double fold_fraction = 0;
  long long fold_pixels = 0;
  // The shortest distance in pixels from the distortion centre to a fold,
  // over all directions (INFINITY when the lens never folds), and that
  // direction in degrees, counter-clockwise from the image's +x with y up
  // (NAN when the lens folds at the same radius all round, or never).
  double fold_radius_px = INFINITY;
  double fold_direction_deg = NAN;

  // The largest distance between a pixel centre and the undistorted point it
  // shows, and that pixel centre.
  double max_displacement_px = 0;
  image_point max_displacement_at{0, 0};

  bool degenerate = false;  // no lens: every ray passes unbent
};

// What render and map take: --overscan X,Y each at most largest_overscan_option,
// and render's frame grown by it at most largest_grown_side a side.
constexpr int largest_overscan_option = 16384;
constexpr int largest_grown_side = 32768;

// The report of a lens, from `threads` threads (0: every core). Throws
// std::bad_alloc when the frame is too large to sample.
lens_report make_report(const lens_model &lens, int threads = 0);

// The undistorted canvas that keeps every pixel of the plate: the fewest
// whole pixels (x left and right, y top and bottom) by which the frame must
// grow so that the forward mapping of the whole plate lies in it, every
// pixel's area to its edges (the frame's border, each half pixel) and every
// pixel centre (for a lens that folds, whose border need not bound it).
// Capped as the report's overscan is. From `threads` threads (0: every core).
overscan canvas_overscan(const lens_model &lens, int threads = 0);

// The camera of the frame grown by (x, y) pixels on each side: film back
// grown in proportion, focal and offsets unchanged. [pure]
description overscan_description(const description &d, int x, int y);

// The report as one JSON object (no trailing newline), the same text for
// every caller: keys overscan {left, right, bottom, top}, overscan_camera
// {width, height, focal, aperture, aspect, x_offset, y_offset}, render_overscan
// {x, y} and render_overscan_takes {render, map} (whether each takes it),
// undistorted_plate and crop (maps' convention: origin at the
// bottom-left, pixels), folds, fold_fraction, fold_pixels, fold_radius_px
// (null for never), fold_direction_deg (null for all round or never),
// max_displacement_px,
// max_displacement_at {x, y}, camera, lens, width, height, version.
std::string report_json(const lens_report &r, const std::string &version);
// The same, with `version` this build's release (the project's version).
std::string report_json(const lens_report &r);

}  // namespace lens
