#include "fit/grid_images.h"

#include <OpenImageIO/imageio.h>
#include <math.h>

#include <algorithm>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"

namespace fit {
namespace {

using base::error;

// The image's brightness as 8 bits for the detector. Plates come linear
// (EXR, DPX) or encoded (JPEG, PNG) and at any exposure: the grey is spread
// between its 1st and 99th percentile so that the squares are told apart
// either way; the detector needs contrast, not calibrated values.
cv::Mat detector_grey(const std::vector<float> &pixels, int width, int height, int channels) {
  const size_t n = static_cast<size_t>(width) * height;
  std::vector<float> grey(n);
  const int colour = std::min(channels, 3);
  for (size_t p = 0; p < n; ++p) {
    float sum = 0;
    for (int c = 0; c < colour; ++c) sum += pixels[p * channels + c];
    const float g = sum / colour;
    grey[p] = isfinite(g) ? g : 0;
  }
  std::vector<float> sorted = grey;
  const size_t lo_at = n / 100, hi_at = n - 1 - n / 100;
  std::nth_element(sorted.begin(), sorted.begin() + lo_at, sorted.end());
  const float lo = sorted[lo_at];
  std::nth_element(sorted.begin(), sorted.begin() + hi_at, sorted.end());
  const float hi = sorted[hi_at];
  const float scale = hi > lo ? 255.0f / (hi - lo) : 0.0f;
  cv::Mat out(height, width, CV_8UC1);
  for (int y = 0; y < height; ++y) {
    unsigned char *row = out.ptr<unsigned char>(y);
    for (int x = 0; x < width; ++x) {
      const float v = (grey[static_cast<size_t>(y) * width + x] - lo) * scale;
      row[x] = static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, v)) + 0.5f);
    }
  }
  return out;
}

}  // namespace

grid_photo find_grid_corners(const std::string &path, grid_size grid) {
  const std::string shown = "'" + base::printable(path) + "'";
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    std::string why = OIIO::geterror();
    if (why.empty()) why = "not an image OpenImageIO can read";
    std::replace(why.begin(), why.end(), '\n', ' ');
    throw error("cannot read image " + shown + ": " + base::printable(why));
  }
  const OIIO::ImageSpec &spec = in->spec();
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth != 1 ||
      static_cast<double>(spec.width) * spec.height > 1 << 28)
    throw error("cannot read image " + shown + ": not a flat 2D image of a usable size");
  std::vector<float> pixels(static_cast<size_t>(spec.width) * spec.height * spec.nchannels);
  if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data())) {
    std::string why = in->geterror();
    std::replace(why.begin(), why.end(), '\n', ' ');
    throw error("cannot read image " + shown + ": " + base::printable(why));
  }
  in->close();

  grid_photo photo;
  photo.width = spec.width;
  photo.height = spec.height;
  photo.view.name = path;
  const cv::Mat grey = detector_grey(pixels, spec.width, spec.height, spec.nchannels);
  std::vector<cv::Point2f> found;
  const cv::Size pattern(grid.cols, grid.rows);
  // The sector-based detector first (robust to blur and distortion), the
  // classic one where it fails; then every corner refined by the gradient
  // condition around it (cornerSubPix), over a window a third of the grid's
  // spacing so that it sees the one corner: the detector alone is off by a
  // tenth of a pixel and more.
  // The quick search first; the exhaustive one only where it fails.
  bool ok = cv::findChessboardCornersSB(grey, pattern, found, cv::CALIB_CB_NORMALIZE_IMAGE);
  if (!ok)
    ok = cv::findChessboardCornersSB(grey, pattern, found,
                                     cv::CALIB_CB_NORMALIZE_IMAGE | cv::CALIB_CB_EXHAUSTIVE);
  if (!ok)
    ok = cv::findChessboardCorners(grey, pattern, found,
                                   cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE);
  if (ok && found.size() == static_cast<size_t>(grid.cols) * grid.rows) {
    double spacing = INFINITY;
    for (int j = 0; j < grid.rows; ++j)
      for (int i = 0; i + 1 < grid.cols; ++i) {
        const cv::Point2f d = found[j * grid.cols + i + 1] - found[j * grid.cols + i];
        spacing = std::min(spacing, std::hypot(double{d.x}, double{d.y}));
      }
    const int half = std::max(2, std::min(15, static_cast<int>(spacing / 3)));
    // On a slightly blurred copy: a sharp, aliased edge pulls the gradient
    // condition towards the pixel grid.
    cv::Mat smooth;
    cv::GaussianBlur(grey, smooth, cv::Size(0, 0), 1.0);
    cv::cornerSubPix(smooth, found, cv::Size(half, half), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 100, 1e-4));
  }
  if (!ok || found.size() != static_cast<size_t>(grid.cols) * grid.rows)
    throw error("the " + std::to_string(grid.cols) + "x" + std::to_string(grid.rows) +
                " grid was not found in image " + shown +
                " (--grid counts the inner corners, where four squares meet; the whole grid must "
                "be in the picture)");
  // OpenCV's pixel centres are at whole numbers, ours half a pixel on; its
  // corners come row by row.
  for (int j = 0; j < grid.rows; ++j)
    for (int i = 0; i < grid.cols; ++i) {
      const cv::Point2f &p = found[static_cast<size_t>(j) * grid.cols + i];
      photo.view.corners.push_back(board_corner{i, j, p.x + 0.5, p.y + 0.5});
    }
  return photo;
}

}  // namespace fit
