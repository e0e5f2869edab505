/*
 * Draws a lens as one RGB picture, a view of the image plane on the left and a legend on the
 * right. plot_lens picks the region to show, and the view struct then converts between image
 * points and plot pixels for everything drawn there. The plate is coloured by going backwards,
 * from each plot pixel to the distorted frame, while the folded region and the grid go forwards,
 * from the distorted frame to the plot. Threads only compute; the drawing on the canvas is done by
 * the calling thread.
 */
#include "cli/lens_plot.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "base/parallel.h"
#include "cli/plot_canvas.h"

namespace cli {

using base::parallel_rows;
using lens::description;
using lens::fold_place;
using lens::image_point;
using lens::inverse_result;
using lens::lens_model;
using lens::lens_report;
using lens::parameters;
namespace {

// Shared by the picture and its legend, so that a colour changed here stays the same in both.
const rgb background{28, 28, 30}, frame_fill{64, 64, 68}, frame_line{210, 210, 210},
    plate_edge{255, 255, 255}, grid_line{12, 12, 12}, overscan_line{255, 200, 40},
    crop_line{80, 220, 110}, fold_colour{230, 40, 40}, mark_colour{255, 60, 220},
    text_colour{235, 235, 235}, dim_text{160, 160, 165};

// All four numbers are passed whatever the format uses, since printf ignores the spare ones. They
// are doubles, so a format may hold only floating conversions such as %g, for whole numbers too;
// %d would be undefined. Text past 159 characters is cut.
std::string format(const char *f, double a, double b = 0, double c = 0, double d = 0) {
  char text[160];
  snprintf(text, sizeof text, f, a, b, c, d);
  return text;
}

// Image points to plot pixels: the region [x0, x1] x [y0, y1] of the image
// at `scale` plot pixels per image pixel, from (ox, oy).
struct view {
  double x0, y0, scale;
  int ox, oy, width, height;
  double px(double x) const { return ox + (x - x0) * scale; }
  double py(double y) const { return oy + (y - y0) * scale; }
  // The inverse of px and py, taken at the pixel's centre. With x0 -100, scale 0.5 and ox 20,
  // px(0) is 70; pixel 70 covers image x from 0 to 2, and this gives -100 + 50.5 / 0.5 = 1.
  image_point image(int i, int j) const {
    return image_point{x0 + (i - ox + 0.5) / scale, y0 + (j - oy + 0.5) / scale};
  }
};

}  // namespace

// Paints from back to front, each step over the ones before: the plate's colours, the folded
// region, the bent grid, the rectangles, the marks, then the legend beside them. Moving a step
// changes what hides what.
rgb_plot plot_lens(const lens_model &lens, const lens_report &r, int threads) {
  const double W = lens.desc().width, H = lens.desc().height;
  const double X = r.overscan_x, Y = r.overscan_y;

  // What to show: the frame, its overscan and the plate, within half a frame
  // beyond each edge, with a margin.
  double x0 = std::min({0.0, -X, r.plate.x0}), x1 = std::max({W, W + X, r.plate.x1});
  double y0 = std::min({0.0, -Y, r.plate.y0}), y1 = std::max({H, H + Y, r.plate.y1});
  // Without this limit a plate flung far out by a strong lens would shrink the frame to a speck:
  // one reaching 5000 px left of a 1920 px frame is shown only as far as -960.
  x0 = std::max(x0, -0.5 * W), x1 = std::min(x1, 1.5 * W);
  y0 = std::max(y0, -0.5 * H), y1 = std::min(y1, 1.5 * H);
  const double margin = 0.05 * std::max(x1 - x0, y1 - y0);
  x0 -= margin, x1 += margin, y0 -= margin, y1 += margin;
  // One scale for both axes, the smaller, so that the region fits and keeps its shape. A 1920x1080
  // frame with nothing outside it gets a margin of 96, so the region is 2112 by 1272 and the scale
  // is min(0.426, 0.503) = 0.426.
  const double scale = std::min(900 / (x1 - x0), 640 / (y1 - y0));
  const int pad = 20, legend_width = 480;
  view v{x0,
         y0,
         scale,
         pad,
         pad,
         static_cast<int>(ceil((x1 - x0) * scale)),
         static_cast<int>(ceil((y1 - y0) * scale))};
  // The height is at least 560 plus the padding, which gives the legend room beside a wide, low
  // view.
  canvas c(v.width + legend_width + 3 * pad, std::max(v.height, 560) + 2 * pad, background);

  // Where the plate lands, coloured by how far each point moved (on the
  // centre's branch: the scale is of what lies short of any fold); dimmed
  // outside the frame (the overscan it needs).
  std::vector<float> moved(static_cast<size_t>(v.width) * v.height, -1);
  // Each row keeps its own maximum, so the threads never write to the same one and need no lock;
  // the rows are combined afterwards. In `moved`, -1 stands for a pixel the plate does not reach.
  std::vector<double> band_most(static_cast<size_t>(v.height), 0);
  parallel_rows(threads, v.height, [&](int begin, int end) {
    for (int j = begin; j < end; ++j)
      for (int i = 0; i < v.width; ++i) {
        const image_point p = v.image(i + v.ox, j + v.oy);
        // Here p is an undistorted point, and the answer is the place in the distorted frame that
        // it is seen at. A degenerate lens bends nothing, so p is its own answer, with no
        // displacement.
        const inverse_result q =
            lens.degenerate() ? inverse_result{p, 0, true} : lens.distort_point(p);
        // Written as a negated test so that a NaN coordinate is left out as well.
        if (!q.ok ||
            !(q.distorted.x >= 0 && q.distorted.x <= W && q.distorted.y >= 0 && q.distorted.y <= H))
          continue;
        const double d = hypot(p.x - q.distorted.x, p.y - q.distorted.y);
        moved[static_cast<size_t>(j) * v.width + i] = static_cast<float>(d);
        band_most[j] = std::max(band_most[j], d);
      }
  });
  double most = 0;
  for (const double m : band_most) most = std::max(most, m);
  // A lens that moves nothing would make the shade below 0 / 0; with 1 every point takes the
  // ramp's lowest colour.
  if (!(most > 0)) most = 1;
  for (int j = 0; j < v.height; ++j)
    for (int i = 0; i < v.width; ++i) {
      const image_point p = v.image(i + v.ox, j + v.oy);
      const bool in_frame = p.x >= 0 && p.x <= W && p.y >= 0 && p.y <= H;
      if (in_frame) c.blend(i + v.ox, j + v.oy, frame_fill);
      const float d = moved[static_cast<size_t>(j) * v.width + i];
      if (d < 0) continue;
      const rgb shade = colour_ramp(d / most);
      const double dim = in_frame ? 1 : 0.6;
      c.blend(i + v.ox, j + v.oy,
              rgb{static_cast<uint8_t>(shade.r * dim), static_cast<uint8_t>(shade.g * dim),
                  static_cast<uint8_t>(shade.b * dim)});
    }

  // Beyond the fold: where the frame's folded pixels land, from a lattice of
  // about two samples a plot pixel.
  if (r.fold_pixels > 0) {
    // Half a plot pixel in image units: at scale 0.426 a sample falls every 1.17 image pixels. The
    // lens can still spread neighbouring samples apart or crowd them together where they land.
    const double step = std::max(0.5 / scale, std::max(W, H) / 3000);
    const int columns = static_cast<int>(ceil(W / step)), rows = static_cast<int>(ceil(H / step));
    std::vector<uint8_t> mask(static_cast<size_t>(c.width()) * c.height(), 0);
    std::mutex merge;
    parallel_rows(threads, rows, [&](int begin, int end) {
      // Gathered without the lock and merged once for each call, so that threads do not wait on
      // each other at every sample. Duplicates do no harm, since the mask is only set to 1.
      std::vector<size_t> hits;
      for (int b = begin; b < end; ++b)
        for (int a = 0; a < columns; ++a) {
          const image_point d{(a + 0.5) * step, (b + 0.5) * step};
          if (!lens.beyond_fold(d)) continue;
          const image_point u =
              lens.undistort_point(static_cast<float>(d.x), static_cast<float>(d.y)).undistorted;
          // Kept as doubles until the bounds are checked: a folded point can land too far out for
          // an integer, and converting it first would be undefined.
          const double i = floor(v.px(u.x)), j = floor(v.py(u.y));
          if (i >= v.ox && j >= v.oy && i < v.ox + v.width && j < v.oy + v.height)
            hits.push_back(static_cast<size_t>(j) * c.width() + static_cast<size_t>(i));
        }
      std::lock_guard<std::mutex> lock(merge);
      for (const size_t h : hits) mask[h] = 1;
    });
    // Blending waits for the finished mask, so a pixel hit by many samples is tinted only once.
    // Three of every eight diagonals are strong, which makes the stripes.
    for (int j = 0; j < c.height(); ++j)
      for (int i = 0; i < c.width(); ++i)
        if (mask[static_cast<size_t>(j) * c.width() + i])
          c.blend(i, j, fold_colour, (i + j) % 8 < 3 ? 0.95 : 0.5);
  }

  // The distorted frame's grid, bent by the lens: cells about square.
  const int nx = 16, ny = std::max(2, static_cast<int>(lround(16 * H / W)));
  // Straight pieces in each grid line, enough of them for a bent line to look smooth.
  const int segments = 256;
  auto bent = [&](double x, double y) {
    const image_point u =
        lens.undistort_point(static_cast<float>(x), static_cast<float>(y)).undistorted;
    return image_point{v.px(u.x), v.py(u.y)};
  };
  for (int pass = 0; pass < 2; ++pass)  // the inner lines, then the frame's edge over them
    for (int k = 0; k <= nx + ny + 1; ++k) {
      const bool vertical = k <= nx;
      const int n = vertical ? k : k - nx - 1;
      const bool edge = n == 0 || n == (vertical ? nx : ny);
      if (edge != (pass == 1)) continue;
      image_point prev{0, 0};
      for (int s = 0; s <= segments; ++s) {
        const double f = static_cast<double>(s) / segments;
        const double x = vertical ? W * n / nx : W * f, y = vertical ? H * f : H * n / ny;
        const image_point p = bent(x, y);
        // The first point only starts the line; there is nothing yet to join it to.
        if (s > 0) {
          if (edge)
            c.line(prev.x, prev.y, p.x, p.y, plate_edge, 2.2);
          else
            c.line(prev.x, prev.y, p.x, p.y, grid_line, 1.2, 0.6);
        }
        prev = p;
      }
    }

  // The frame, its overscan and the crop.
  c.rectangle(v.px(0), v.py(0), v.px(W), v.py(H), frame_line, 1.5);
  // With no overscan this rectangle would lie exactly on the frame's and hide part of it.
  if (X > 0 || Y > 0)
    c.rectangle(v.px(-X), v.py(-Y), v.px(W + X), v.py(H + Y), overscan_line, 2, 8);
  if (W - 2 * r.crop_x > 0 && H - 2 * r.crop_y > 0)
    c.rectangle(v.px(r.crop_x), v.py(r.crop_y), v.px(W - r.crop_x), v.py(H - r.crop_y), crop_line,
                1.5, 5);
  // The distortion centre, and the largest displacement: from the pixel to
  // the undistorted point it shows.
  const image_point centre{v.px(lens.centre().x), v.py(lens.centre().y)};
  c.line(centre.x - 7, centre.y, centre.x + 7, centre.y, plate_edge, 1.5);
  c.line(centre.x, centre.y - 7, centre.x, centre.y + 7, plate_edge, 1.5);
  const image_point from{v.px(r.max_displacement_at.x), v.py(r.max_displacement_at.y)};
  const image_point to = bent(r.max_displacement_at.x, r.max_displacement_at.y);
  c.line(from.x, from.y, to.x, to.y, mark_colour, 2);
  c.fill(static_cast<int>(to.x) - 3, static_cast<int>(to.y) - 3, static_cast<int>(to.x) + 4,
         static_cast<int>(to.y) + 4, mark_colour);

  // The legend.
  const description &d = lens.desc();
  const parameters &p = d.params;
  // The canvas has three pads across: one left of the view and two between it and the legend,
  // which then runs to the right edge. A view 900 wide puts x at 960 on a canvas of 1440.
  int x = v.ox + v.width + 2 * pad, y = pad;
  // Moves y down after each line, so the order of the calls is the order on the page, and a line
  // left out leaves no gap.
  auto line_of = [&](const std::string &s, rgb colour = text_colour) {
    c.text(x, y, s, colour);
    y += 22;
  };
  c.text(x, y, format("LENS %gX%g", W, H), text_colour, 3);
  y += 34;
  line_of(format("FOCAL %g  APERTURE %g  ASPECT %.4g", d.cam.focal, d.cam.aperture, r.aspect),
          dim_text);
  line_of(format("DISTORTION %g  SQUEEZE %g", p.distortion, p.squeeze), dim_text);
  line_of(format("CURVATURE %g, %g  QUARTIC %g", p.curvature_x, p.curvature_y, p.quartic),
          dim_text);
  if (d.cam.x_offset != 0 || d.cam.y_offset != 0)
    line_of(format("CENTRE OFFSET %g, %g", d.cam.x_offset, d.cam.y_offset), dim_text);
  y += 10;
  line_of(format("OVERSCAN PX  L %g  R %g  B %g  T %g", r.overscan.left, r.overscan.right,
                 r.overscan.bottom, r.overscan.top),
          overscan_line);
  line_of(format("--OVERSCAN %g,%g: RENDER %gX%g", X, Y, r.overscan_camera.width,
                 r.overscan_camera.height),
          overscan_line);
  line_of(format("  APERTURE %.6g  ASPECT %.6g", r.overscan_camera.cam.aperture,
                 lens::effective_aspect(r.overscan_camera)),
          overscan_line);
  if (W - 2 * r.crop_x > 0 && H - 2 * r.crop_y > 0)
    line_of(format("CROP, NO BLACK EDGE: %gX%g", W - 2 * r.crop_x, H - 2 * r.crop_y), crop_line);
  else
    line_of("CROP, NO BLACK EDGE: NONE", crop_line);
  if (r.folds == fold_place::frame)
    line_of(format("FOLDS IN THE FRAME: %.3g%% OF IT", 100 * r.fold_fraction), fold_colour);
  else if (r.folds == fold_place::overscan)
    line_of("FOLDS IN THE OVERSCAN, NOT THE FRAME", fold_colour);
  else
    line_of("NO FOLD IN THE FRAME OR OVERSCAN");
  // The radius can be finite while `folds` is none: the nearest fold then lies outside both the
  // frame and the overscan, so it is told in the ordinary text colour.
  if (isfinite(r.fold_radius_px) && isfinite(r.fold_direction_deg))
    line_of(format("NEAREST FOLD %.0f PX, AT %.1f DEG", r.fold_radius_px, r.fold_direction_deg),
            r.folds == fold_place::none ? text_colour : fold_colour);
  else if (isfinite(r.fold_radius_px))
    line_of(format("NEAREST FOLD %.0f PX, ALL ROUND", r.fold_radius_px),
            r.folds == fold_place::none ? text_colour : fold_colour);
  else
    line_of("NEVER FOLDS");
  line_of(format("LARGEST DISPLACEMENT %.2f PX", r.max_displacement_px), mark_colour);
  y += 8;
  // The displacement scale.
  line_of(r.fold_pixels > 0 ? "DISPLACEMENT SHORT OF THE FOLD" : "DISPLACEMENT", dim_text);
  const int bar = 320;
  // The same ramp as the plate's, one column at a time, each taken at its middle. The right end
  // stands for `most`, the largest displacement found among the plot's pixels, which can differ a
  // little from the report's figure above.
  for (int i = 0; i < bar; ++i) c.fill(x + i, y, x + i + 1, y + 16, colour_ramp((i + 0.5) / bar));
  y += 22;
  c.text(x, y, "0", dim_text);
  const std::string top = format("%.1f PX", most);
  c.text(x + bar - canvas::text_width(top), y, top, dim_text);
  y += 30;
  // The key.
  auto key = [&](const std::string &s, auto &&swatch) {
    // The swatch is given its left edge and its middle line, not its top: those drawn as boxes
    // reach 7 above and below b, and at most 33 across, short of the text at 44.
    swatch(x, y + 7);
    c.text(x + 44, y, s, dim_text);
    y += 24;
  };
  key("UNDISTORTED FRAME", [&](int a, int b) {
    c.fill(a, b - 7, a + 32, b + 7, frame_fill);
    c.rectangle(a, b - 7, a + 32, b + 7, frame_line, 1.5);
  });
  key("DISTORTED FRAME, ITS GRID", [&](int a, int b) {
    c.fill(a, b - 7, a + 32, b + 7, colour_ramp(0.6));
    c.line(a, b - 7, a + 32, b - 7, plate_edge, 2.2);
    c.line(a + 16, b - 7, a + 16, b + 7, grid_line, 1.2, 0.6);
  });
  key("OVERSCAN", [&](int a, int b) { c.line(a, b, a + 32, b, overscan_line, 2, 1, 8); });
  key("CROP, NO BLACK EDGE", [&](int a, int b) { c.line(a, b, a + 32, b, crop_line, 1.5, 1, 5); });
  key("BEYOND THE FOLD", [&](int a, int b) {
    // The same stripes as over the picture's folded region; the two must be changed together.
    for (int j = b - 7; j < b + 7; ++j)
      for (int i = a; i < a + 32; ++i) c.blend(i, j, fold_colour, (i + j) % 8 < 3 ? 0.95 : 0.5);
  });
  key("LARGEST DISPLACEMENT", [&](int a, int b) {
    c.line(a, b, a + 28, b, mark_colour, 2);
    c.fill(a + 26, b - 3, a + 33, b + 4, mark_colour);
  });
  key("DISTORTION CENTRE", [&](int a, int b) {
    c.line(a + 9, b, a + 23, b, plate_edge, 1.5);
    c.line(a + 16, b - 7, a + 16, b + 7, plate_edge, 1.5);
  });

  rgb_plot out;
  out.width = c.width();
  out.height = c.height();
  // Takes the pixels out of the canvas instead of copying them, so all drawing has to be finished
  // by here.
  out.pixels = std::move(c.pixels());
  return out;
}

}  // namespace cli
