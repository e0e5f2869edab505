/*
 * Draws a finished calibration into a pixel buffer: the frame on the left, scaled to fit 960 x
 * 640, and a legend on the right. One scale maps image pixels to plot pixels throughout, and one
 * magnification, chosen from the residuals, stretches the error arrows and is stated in the legend
 * with a scale bar. Drawing order matters, as later marks cover earlier ones. The legend is laid
 * out by a cursor that each row moves down, so inserting a row shifts all that follow.
 */
#include "cli/calibration_plot.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "cli/plot_canvas.h"

namespace cli {
namespace {

const rgb background{28, 28, 30}, frame_fill{52, 52, 56}, frame_line{210, 210, 210},
    hull_line{80, 220, 110}, arrow_colour{255, 60, 220}, worst_colour{255, 200, 40},
    text_colour{235, 235, 235}, dim_text{160, 160, 165};

// A colour per view, told apart on the dark frame.
rgb view_colour(size_t v) {
  static const rgb colours[] = {{90, 170, 255},  {255, 140, 60}, {120, 230, 120}, {240, 90, 90},
                                {190, 140, 255}, {80, 220, 220}, {240, 220, 90},  {255, 150, 200},
                                {170, 200, 120}, {200, 170, 130}};
  // Colours repeat after the tenth view: view 10 gets the colour of view 0.
  return colours[v % (sizeof colours / sizeof colours[0])];
}

// All three numbers are handed to snprintf whatever the format uses, and surplus ones are ignored.
// They are doubles, so counts are cast and printed with %g, not %d. Text beyond 159 characters is
// cut.
std::string format(const char *f, double a, double b = 0, double c = 0) {
  char text[160];
  snprintf(text, sizeof text, f, a, b, c);
  return text;
}

// The arrows' magnification: 1, 2 or 5 times a power of ten, so that the
// largest error (below the worst corner, which may be an outlier: the 98th
// percentile) is drawn about 40 plot pixels long.
double magnification(const fit::calibration &c, double plot_per_pixel) {
  std::vector<double> e;
  for (const fit::corner_residual &r : c.residuals)
    e.push_back(std::hypot(r.reprojected.x - r.seen.x, r.reprojected.y - r.seen.y));
  // With no error to measure, arrows keep their true size.
  if (e.empty()) return 1;
  std::sort(e.begin(), e.end());
  // With 100 residuals this is e[98], the second largest; with a single one it is e[0].
  const double typical = e[std::min(e.size() - 1, static_cast<size_t>(0.98 * e.size()))];
  // Written as a negation so that a NaN is caught too, and a zero never reaches the division
  // below.
  if (!(typical > 0)) return 1;
  // Say typical is 0.25 px at 0.5 plot pixels per pixel: wanted is 320 and decade 100. 500 is too
  // much, 200 fits, so the arrow is 200 * 0.125 = 25 plot pixels long. Rounding down to 1, 2 or 5
  // leaves it between 16 and 40.
  const double wanted = 40 / (typical * plot_per_pixel);
  const double decade = pow(10, floor(log10(wanted)));
  for (const double m : {5.0, 2.0, 1.0})
    if (m * decade <= wanted) return m * decade;
  // Reached when rounding in log10 puts the decade a hair above wanted.
  return decade;
}

}  // namespace

rgb_plot plot_calibration(const fit::calibration &c) {
  const double W = c.lens.width, H = c.lens.height;
  const int pad = 24, legend = 430;
  // The tighter side decides: 1920 x 1080 gives min(0.5, 0.593) = 0.5, so a frame area of 960 x
  // 540.
  const double scale = std::min(960 / W, 640 / H);
  const int fw = static_cast<int>(ceil(W * scale)), fh = static_cast<int>(ceil(H * scale));
  // Tall enough for the legend's list of views (up to 40 of them).
  const int listed = static_cast<int>(std::min<size_t>(c.views.size(), 40));
  // For that frame the canvas is 1438 wide. Its height is 588 with 5 views, but 674 with 10, where
  // the legend needs more than the frame.
  canvas k(pad + fw + pad + legend, std::max(pad + fh + pad, 450 + 20 * listed + pad), background);
  // Neither axis is flipped: a larger y is drawn further down, as the legend's rows are.
  auto px = [&](double x) { return pad + x * scale; };
  auto py = [&](double y) { return pad + y * scale; };

  k.fill(pad, pad, pad + fw, pad + fh, frame_fill);
  k.rectangle(px(0), py(0), px(W), py(H), frame_line, 1.5);
  // The hull: where the corners tell the lens; beyond it, it is extrapolated.
  for (size_t i = 0; i < c.hull.size(); ++i) {
    // The modulo joins the last point to the first and so closes the outline.
    const lens::image_point &a = c.hull[i], &b = c.hull[(i + 1) % c.hull.size()];
    k.line(px(a.x), py(a.y), px(b.x), py(b.y), hull_line, 1.5, 1, 6);
  }
  const double m = magnification(c, scale);
  for (const fit::corner_residual &r : c.residuals) {
    const double x = px(r.seen.x), y = py(r.seen.y);
    k.fill(static_cast<int>(x) - 1, static_cast<int>(y) - 1, static_cast<int>(x) + 2,
           static_cast<int>(y) + 2, view_colour(r.view));
    // The error in image pixels, magnified, then brought to plot pixels: 0.1 px at 200X and scale
    // 0.5 is 10 plot pixels.
    const double ex = (r.reprojected.x - r.seen.x) * m * scale,
                 ey = (r.reprojected.y - r.seen.y) * m * scale;
    k.line(x, y, x + ex, y + ey, arrow_colour, 1.2);
  }
  // The worst corner, ringed.
  if (!c.residuals.empty()) {
    const double x = px(c.worst.seen.x), y = py(c.worst.seen.y);
    k.rectangle(x - 6, y - 6, x + 6, y + 6, worst_colour, 1.5);
  }

  // The legend's cursor, captured by reference in the helpers below, which move y after each row.
  int x = pad + fw + 2 * pad, y = pad;
  auto line_of = [&](const std::string &s, rgb colour = text_colour) {
    k.text(x, y, s, colour);
    y += 22;
  };
  k.text(x, y, format("CALIBRATION %gX%g", W, H), text_colour, 3);
  y += 34;
  line_of(format("%g VIEWS, %g CORNERS", static_cast<double>(c.views.size()),
                 static_cast<double>(c.residuals.size())),
          dim_text);
  line_of(format("RMS %.3f PX  MAX %.3f PX", c.rms_px, c.max_px));
  line_of(format("HULL %.0f%% OF THE FRAME", 100 * c.hull_area_share), hull_line);
  line_of(format("RADIUS %.0f%% OF THE CORNER'S", 100 * c.radius_share), hull_line);
  y += 10;
  const lens::description &d = c.lens;
  line_of(format("FOCAL %.6g  SQUEEZE %g", d.cam.focal, d.params.squeeze), dim_text);
  line_of(format("DISTORTION %.5g", d.params.distortion), dim_text);
  line_of(format("QUARTIC %.5g", d.params.quartic), dim_text);
  line_of(format("CURVATURE %.4g, %.4g", d.params.curvature_x, d.params.curvature_y), dim_text);
  line_of(format("CENTRE OFFSET %.4g, %.4g", d.cam.x_offset, d.cam.y_offset), dim_text);
  y += 10;
  line_of(format("ERRORS DRAWN %gX", m), arrow_colour);
  // A scale bar: one pixel of error as drawn.
  const double one_px = m * scale;
  // At 200X and scale 0.5 the bar is 100 long and fits. At 1000X it would be 500, over the 390
  // allowed, so a tenth is drawn, 50 long, and labelled so.
  if (one_px <= legend - 40) {
    k.line(x, y + 7, x + one_px, y + 7, arrow_colour, 2);
    k.text(x + static_cast<int>(one_px) + 8, y, "1 PX", dim_text);
  } else {
    const double tenth = one_px / 10;
    k.line(x, y + 7, x + tenth, y + 7, arrow_colour, 2);
    k.text(x + static_cast<int>(tenth) + 8, y, "0.1 PX", dim_text);
  }
  y += 30;
  // The swatch gets the row's left edge and its middle height. It must stay under 44 pixels wide,
  // where the text begins; the widest here is 32.
  auto key = [&](const std::string &s, auto &&swatch) {
    swatch(x, y + 7);
    k.text(x + 44, y, s, dim_text);
    y += 24;
  };
  key("CORNER SEEN, BY VIEW", [&](int a, int b) {
    for (int v = 0; v < 4; ++v) k.fill(a + 8 * v, b - 2, a + 8 * v + 4, b + 2, view_colour(v));
  });
  key("TO WHERE THE LENS PUTS IT",
      [&](int a, int b) { k.line(a, b, a + 30, b, arrow_colour, 1.2); });
  key("CORNERS' HULL", [&](int a, int b) { k.line(a, b, a + 32, b, hull_line, 1.5, 1, 6); });
  key("LARGEST ERROR",
      [&](int a, int b) { k.rectangle(a + 10, b - 6, a + 22, b + 6, worst_colour, 1.5); });
  y += 6;
  // Stops 30 pixels above the bottom edge, so views beyond those the canvas was sized for go
  // unlisted.
  for (size_t v = 0; v < c.views.size() && y < k.height() - 30; ++v) {
    std::string name = c.views[v].image;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // Long names are cut to 22 characters, dots included, which leaves room for the RMS figure.
    if (name.size() > 22) name = name.substr(0, 20) + "..";
    k.fill(x, y + 4, x + 10, y + 10, view_colour(v));
    k.text(x + 18, y, name + format("  %.3f PX", c.views[v].rms_px), dim_text);
    y += 20;
  }

  rgb_plot out;
  out.width = k.width();
  out.height = k.height();
  out.pixels = std::move(k.pixels());
  return out;
}

}  // namespace cli
