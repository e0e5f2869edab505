#include "cli/fit_plot.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>

#include "cli/plot_canvas.h"
#include "lens/lens_model.h"

namespace cli {
namespace {

const rgb background{28, 28, 30}, empty_fill{52, 52, 56}, frame_line{210, 210, 210},
    arrow_colour{255, 255, 255}, region_line{255, 60, 220}, text_colour{235, 235, 235},
    dim_text{160, 160, 165};

std::string format(const char *f, double a, double b = 0, double c = 0) {
  char text[200];
  snprintf(text, sizeof text, f, a, b, c);
  return text;
}

// The largest of 1, 2 and 5 times a power of ten that is at most x.
double nice_below(double x) {
  const double p = pow(10, floor(log10(x)));
  for (const double m : {5.0, 2.0, 1.0})
    if (m * p <= x) return m * p;
  return p;
}

}  // namespace

rgb_plot plot_fit(const fit::fit_result &r, const fit::fit_request &q) {
  const lens::description &d = r.lens;
  const int W = d.width, H = d.height;
  const double scale = std::min(960.0 / W, 540.0 / H);
  const int fw = std::max(1, static_cast<int>(lround(W * scale))),
            fh = std::max(1, static_cast<int>(lround(H * scale)));
  const int ox = 40, oy = 56, legend = 110;
  canvas c(fw + 2 * ox + 200, fh + oy + legend, background);

  // Each sample into the plot pixel it falls in: the largest magnitude, and
  // the residual vectors summed over grid cells for the arrows.
  // Cells of about 40 plot pixels that divide the frame.
  const int cols = std::max(1, static_cast<int>(lround(fw / 40.0))),
            rows = std::max(1, static_cast<int>(lround(fh / 40.0)));
  const double cell_w = static_cast<double>(fw) / cols, cell_h = static_cast<double>(fh) / rows;
  const double cell = std::min(cell_w, cell_h);
  std::vector<double> largest(static_cast<size_t>(fw) * fh, -1);
  std::vector<double> sum_x(static_cast<size_t>(cols) * rows), sum_y(sum_x.size());
  std::vector<size_t> count(sum_x.size());
  const lens::lens_model exact(d);
  for (const fit::sample &s : r.samples) {
    const int i = static_cast<int>(s.x * scale), j = static_cast<int>(s.y * scale);
    if (i < 0 || j < 0 || i >= fw || j >= fh) continue;
    const fit::residual_vector v = fit::residual_of(exact, s);
    double &l = largest[static_cast<size_t>(j) * fw + i];
    l = std::max(l, hypot(v.x, v.y));
    const size_t k = static_cast<size_t>(std::min(rows - 1, static_cast<int>(j / cell_h))) * cols +
                     std::min(cols - 1, static_cast<int>(i / cell_w));
    sum_x[k] += v.x;
    sum_y[k] += v.y;
    ++count[k];
  }
  // Colours from 0 to the largest residual over the frame (at least a
  // thousandth of a pixel, so that a perfect fit shows as dark, not noise),
  // or to four times the 95th percentile where a few outliers stand far
  // above the rest (they show at the top colour).
  const double top = std::max(
      1e-3, std::min(r.frame_figures.max_px, 4 * std::max(r.frame_figures.p95_px, 1e-300)));
  const bool clipped = top < r.frame_figures.max_px;
  // Scattered points (a points table) as dots large enough to see; a map's
  // samples fill the frame.
  const bool scattered = r.samples.size() * 4 < static_cast<size_t>(fw) * fh;
  for (int j = 0; j < fh; ++j)
    for (int i = 0; i < fw; ++i) {
      const double l = largest[static_cast<size_t>(j) * fw + i];
      if (!scattered || l < 0) c.blend(ox + i, oy + j, l < 0 ? empty_fill : colour_ramp(l / top));
    }
  if (scattered)
    for (int j = 0; j < fh; ++j)
      for (int i = 0; i < fw; ++i) {
        const double l = largest[static_cast<size_t>(j) * fw + i];
        if (l >= 0) c.fill(ox + i - 2, oy + j - 2, ox + i + 3, oy + j + 3, colour_ramp(l / top));
      }
  c.rectangle(ox, oy, ox + fw, oy + fh, frame_line);

  // Arrows: the 95th percentile of the cells' as long as 0.8 of a cell at a
  // round magnification (an outlier's stands out longer, up to three cells).
  std::vector<double> lengths;
  for (size_t k = 0; k < count.size(); ++k)
    if (count[k]) lengths.push_back(hypot(sum_x[k], sum_y[k]) / count[k]);
  double longest = 0;
  if (!lengths.empty()) {
    const size_t at = (lengths.size() * 95) / 100;
    std::nth_element(lengths.begin(), lengths.begin() + at, lengths.end());
    longest = lengths[at];
  }
  const double magnify = longest > 0 ? nice_below(0.8 * cell / (longest * scale)) : 1;
  for (int b = 0; b < rows; ++b)
    for (int a = 0; a < cols; ++a) {
      const size_t k = static_cast<size_t>(b) * cols + a;
      if (!count[k]) continue;
      const double x0 = ox + (a + 0.5) * cell_w, y0 = oy + (b + 0.5) * cell_h;
      double dx = sum_x[k] / count[k] * magnify * scale, dy = sum_y[k] / count[k] * magnify * scale;
      const double len = std::min(hypot(dx, dy), 3 * cell);
      if (len > 0) {
        const double shrink = len / hypot(dx, dy);
        dx *= shrink;
        dy *= shrink;
      }
      c.fill(static_cast<int>(x0) - 1, static_cast<int>(y0) - 1, static_cast<int>(x0) + 2,
             static_cast<int>(y0) + 2, arrow_colour);
      if (len < 1) continue;
      const double x1 = x0 + dx, y1 = y0 + dy, ux = dx / len, uy = dy / len;
      const double head = std::min(6.0, len / 2);
      c.line(x0, y0, x1, y1, arrow_colour, 1.5);
      c.line(x1, y1, x1 - head * (ux - 0.5 * uy), y1 - head * (uy + 0.5 * ux), arrow_colour, 1.5);
      c.line(x1, y1, x1 - head * (ux + 0.5 * uy), y1 - head * (uy - 0.5 * ux), arrow_colour, 1.5);
    }
  if (q.has_region)
    c.rectangle(ox + q.area.x * scale, oy + q.area.y * scale,
                ox + (q.area.x + q.area.width) * scale, oy + (q.area.y + q.area.height) * scale,
                region_line, 2, 8);

  // The title, the colour bar and the figures.
  c.text(ox, 16, format("FIT RESIDUAL OVER THE %gX%g FRAME", W, H), text_colour, 3);
  const int bar_x = ox + fw + 30, bar_y = oy, bar_h = fh;
  for (int j = 0; j < bar_h; ++j)
    c.fill(bar_x, bar_y + j, bar_x + 24, bar_y + j + 1, colour_ramp(1 - (j + 0.5) / bar_h));
  c.rectangle(bar_x, bar_y, bar_x + 24, bar_y + bar_h, frame_line);
  c.text(bar_x + 30, bar_y, format(clipped ? "%.3g PX AND UP" : "%.3g PX", top), text_colour);
  c.text(bar_x + 30, bar_y + bar_h - 14, "0 PX", text_colour);
  int y = oy + fh + 14;
  auto line_of = [&](const std::string &s, rgb colour) {
    c.text(ox, y, s, colour);
    y += 20;
  };
  const fit::residual_figures &f = r.region_figures;
  line_of(format("RMS %.4g PX, MAX %.4g PX, P95 %.4g PX", f.rms_px, f.max_px, f.p95_px) +
              (q.has_region ? " IN THE REGION (DASHED)" : ""),
          text_colour);
  if (q.has_region)
    line_of(format("WHOLE FRAME: RMS %.4g PX, MAX %.4g PX, P95 %.4g PX", r.frame_figures.rms_px,
                   r.frame_figures.max_px, r.frame_figures.p95_px),
            text_colour);
  line_of(format("ARROWS: MEAN RESIDUAL PER %.0fX%.0f PX CELL, MAGNIFIED %gX", cell_w / scale,
                 cell_h / scale, magnify) +
              " (AT MOST 3 CELLS LONG)",
          dim_text);
  line_of("COLOUR: LARGEST RESIDUAL IN EACH PLACE, GREY: NO SAMPLE", dim_text);

  rgb_plot out;
  out.width = c.width();
  out.height = c.height();
  out.pixels = std::move(c.pixels());
  return out;
}

}  // namespace cli
