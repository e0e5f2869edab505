// An OpenCV calibration as OpenCV's own calibration writes it (YAML or XML
// through cv::FileStorage): camera_matrix, distortion_coefficients (4, 5, 8,
// 12 or 14 values: k1 k2 p1 p2 [k3 [k4 k5 k6 [s1 s2 s3 s4 [tx ty]]]]),
// image_width, image_height. The lens it stands for is OpenCV's undistortion
// with the same camera matrix: what cv::undistort makes with newCameraMatrix
// = camera_matrix.
#pragma once

#include <string>
#include <vector>

#include "fit/residual.h"

namespace fit {

struct opencv_calibration {
  double fx = 0, fy = 0, cx = 0, cy = 0;  // pixels; OpenCV's centres at integers
  double k[14] = {};                      // the coefficients, missing ones 0
  int count = 0;                          // how many the file gave
  int width = 0, height = 0;
};

// From the file's text; `file` names it in messages. Throws base::error for
// a file OpenCV cannot read, a missing or malformed entry, a camera matrix
// with skew, a tilted sensor (tx, ty not 0) or a size beyond 16384.
opencv_calibration read_opencv_calibration(const std::string &text, const std::string &file);

// OpenCV's distortion: a normalised undistorted point (x, y) to the
// normalised distorted point. [pure]
void opencv_distort(const opencv_calibration &c, double x, double y, double *xd, double *yd);

// For each distorted pixel centre of the calibration's frame (row by row
// from the top), the undistorted point OpenCV's undistortion shows there:
// OpenCV's distortion inverted by Newton's method to 1e-9 pixel. Centres
// where it does not converge, or lies beyond the distortion's fold, are
// left out. Lens-library convention. [thread-safe]
std::vector<sample> opencv_samples(const opencv_calibration &c, int threads = 0);

}  // namespace fit
