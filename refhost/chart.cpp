#include "refhost/chart.h"

#include <math.h>

namespace refhost {
namespace {

constexpr miColor line_colour{0.05f, 0.05f, 0.05f, 1};
constexpr miColor axis_colour{0.80f, 0.10f, 0.08f, 1};
constexpr miColor light_square{0.95f, 0.95f, 0.92f, 1};
constexpr miColor dark_square{0.72f, 0.74f, 0.76f, 1};
constexpr double line_half_width = 0.05;  // in cells
constexpr double checks_per_cell = 4;

// Distance from x to the nearest integer.
double off_integer(double x) { return fabs(x - nearbyint(x)); }

}  // namespace

const miColor chart_background{0.10f, 0.14f, 0.24f, 1};

chart chart::filling_frame(float focal, float aperture, float aspect) {
  chart c;
  c.half_width = 0.5 * aperture / focal;
  c.half_height = c.half_width / aspect;
  c.cell = c.half_height / 4;
  return c;
}

miColor chart::shade(const miVector &d) const {
  if (!(d.z < 0)) return chart_background;
  // Where the ray meets the plane one unit ahead, in cells.
  const double x = (d.x / -static_cast<double>(d.z)) / cell;
  const double y = (d.y / -static_cast<double>(d.z)) / cell;
  const double edge_x = half_width / cell, edge_y = half_height / cell;
  if (!(fabs(x) <= edge_x && fabs(y) <= edge_y)) return chart_background;

  const bool on_x_line = off_integer(x) < line_half_width;
  const bool on_y_line = off_integer(y) < line_half_width;
  // Bold lines cross over the red axes, so that they stay visible along them.
  if ((on_x_line && fabs(x) >= 0.5) || (on_y_line && fabs(y) >= 0.5)) return line_colour;
  if (on_x_line || on_y_line) return axis_colour;
  // The chart's border is a bold line too, whatever the aspect.
  if (edge_x - fabs(x) < line_half_width || edge_y - fabs(y) < line_half_width) return line_colour;

  const double checks = floor(x * checks_per_cell) + floor(y * checks_per_cell);
  return fmod(fabs(checks), 2.0) == 0 ? light_square : dark_square;
}

}  // namespace refhost
