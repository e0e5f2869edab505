// Drawing into an 8-bit RGB buffer for the lens plot: pixels, lines,
// rectangles and text in a built-in 5 x 7 capital-letter font.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace cli {

struct rgb {
  uint8_t r, g, b;
};

// 0 to 1 (a non-finite value as 1) in a perceptually even blue-green-yellow
// ramp, for magnitudes over a picture.
rgb colour_ramp(double f);

class canvas {
 public:
  canvas(int width, int height, rgb background);
  int width() const { return width_; }
  int height() const { return height_; }
  std::vector<uint8_t> &pixels() { return pixels_; }

  // `opacity` in [0, 1] of the colour over what is there; outside: nothing.
  void blend(int x, int y, rgb c, double opacity = 1);
  void fill(int x0, int y0, int x1, int y1, rgb c);  // [x0, x1) x [y0, y1)
  // A line of `thickness` pixels between points in pixel coordinates
  // (the centre of pixel (i, j) at (i + 0.5, j + 0.5)); every `dash` pixels
  // along it alternate on and off when dash > 0.
  void line(double x0, double y0, double x1, double y1, rgb c, double thickness = 1,
            double opacity = 1, double dash = 0);
  void rectangle(double x0, double y0, double x1, double y1, rgb c, double thickness = 1,
                 double dash = 0);
  // Text with its top-left corner at (x, y), glyphs `scale` pixels a dot;
  // lower case is drawn as capitals. Returns the x after the text.
  int text(int x, int y, const std::string &s, rgb c, int scale = 2);
  static int text_width(const std::string &s, int scale = 2) {
    return static_cast<int>(s.size()) * 6 * scale;
  }

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace cli
