#include "lens/report.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/number_text.h"
#include "base/parallel.h"
#include "lens/st_map.h"

namespace lens {
namespace {

// An overscan larger than this is reported as this: no render or map of such
// a size can be made, and the figure says "more than anyone can render".
// The grown frame's size must still be an int.
double largest_overscan(int width, int height) {
  return std::min(static_cast<double>(1 << 28), floor((INT_MAX - std::max(width, height)) / 2.0));
}

int whole_pixels_beyond(double beyond, double largest) {
  if (!(beyond > 0)) return 0;
  return static_cast<int>(std::min(ceil(beyond), largest));
}

// What one row of the frame contributes to the report.
struct row_figures {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  double displacement = -1;
  image_point at{0, 0};
  long long folded = 0;
};

row_figures forward_row(const lens_model &lens, int row) {
  const int W = lens.desc().width;
  const float y = static_cast<float>(row) + 0.5f;
  row_figures f;
  for (int i = 0; i < W; ++i) {
    const float x = static_cast<float>(i) + 0.5f;
    // Exactly the point whose s and t the redistort map holds.
    const image_point p = lens.undistort_point(x, y).undistorted;
    f.x0 = fmin(f.x0, p.x);
    f.x1 = fmax(f.x1, p.x);
    f.y0 = fmin(f.y0, p.y);
    f.y1 = fmax(f.y1, p.y);
    const double d = hypot(p.x - x, p.y - y);
    if (d > f.displacement) {
      f.displacement = d;
      f.at = image_point{x, y};
    }
  }
  if (!lens.frame_fold_free())
    for (int i = 0; i < W; ++i)
      f.folded += lens.beyond_fold(image_point{static_cast<float>(i) + 0.5f, y});
  return f;
}

// The fold radius along directions 0.05 degrees apart: the shortest, and
// whether a fold reaches into the frame grown by (X, Y) pixels on each side.
// Along a direction from the centre, the points beyond the fold are those
// farther than its fold radius, so the grown frame holds one when the ray
// leaves it beyond that radius.
void fold_directions(const lens_model &lens, int X, int Y, lens_report *r, bool *in_grown) {
  const double W = lens.desc().width, H = lens.desc().height;
  const image_point c = lens.centre();
  *in_grown = false;
  constexpr int directions = 7200;
  double farthest = 0;
  for (int k = 0; k < directions; ++k) {
    const double degrees = 360.0 * k / directions;
    const double a = degrees * (3.14159265358979323846 / 180);
    // Image y grows downwards; the angle is counted with y up.
    const double dx = cos(a), dy = -sin(a);
    const double radius = lens.fold_radius(dx, dy);
    if (radius < r->fold_radius_px) {
      r->fold_radius_px = radius;
      r->fold_direction_deg = degrees;
    }
    farthest = fmax(farthest, radius);
    if (!isfinite(radius)) continue;
    // Where the ray from the centre enters and leaves the grown frame.
    double enter = 0, leave = INFINITY;
    const double lo[2] = {-static_cast<double>(X), -static_cast<double>(Y)};
    const double hi[2] = {W + X, H + Y}, from[2] = {c.x, c.y}, step[2] = {dx, dy};
    for (int axis = 0; axis < 2; ++axis) {
      if (fabs(step[axis]) < 1e-12) {
        if (from[axis] < lo[axis] || from[axis] > hi[axis]) leave = -1;
        continue;
      }
      double t0 = (lo[axis] - from[axis]) / step[axis], t1 = (hi[axis] - from[axis]) / step[axis];
      if (t0 > t1) std::swap(t0, t1);
      enter = std::max(enter, t0);
      leave = std::min(leave, t1);
    }
    if (enter <= leave && radius < leave) *in_grown = true;
  }
  // A radial lens folds at one radius all round (to the rounding of its
  // coefficients): no direction is the worst.
  if (farthest - r->fold_radius_px <= 1e-6 * r->fold_radius_px) r->fold_direction_deg = NAN;
}

// The crop: the undistort map row by row, as lensbend map writes it, and
// for each flagged pixel the margins that would leave it out. A centred crop
// with margins (X0, Y0) leaves out pixel (i, j) when X0 > min(i, W-1-i) or
// Y0 > min(j, H-1-j).
void find_crop(const lens_model &lens, int threads, lens_report *r) {
  const int W = lens.desc().width, H = lens.desc().height;
  const int half_w = (W + 1) / 2;
  // need[m]: the smallest Y0 that leaves out every flagged pixel that a
  // column margin of m - 1 keeps.
  std::vector<int> need(static_cast<size_t>(half_w) + 1, 0);
  long long flagged = 0;
  std::mutex merge;
  base::parallel_rows(threads, H, [&](int begin, int end) {
    std::vector<float> s(static_cast<size_t>(W)), t(s.size()), a(s.size());
    std::vector<int> local(need.size(), 0);
    long long count = 0;
    for (int j = begin; j < end; ++j) {
      st_map_rows(lens, direction::undistort, overscan{}, j, j + 1, s.data(), t.data(), a.data());
      const int my = std::min(j, H - 1 - j) + 1;
      for (int i = 0; i < W; ++i) {
        // A sample outside the plate shows black; so does a flagged one.
        const bool bad = !(a[i] != 0) || !(s[i] >= 0 && s[i] <= 1 && t[i] >= 0 && t[i] <= 1);
        if (!bad) continue;
        ++count;
        const int mx = std::min(i, W - 1 - i) + 1;
        local[mx] = std::max(local[mx], my);
      }
    }
    std::lock_guard<std::mutex> lock(merge);
    flagged += count;
    for (size_t m = 0; m < need.size(); ++m) need[m] = std::max(need[m], local[m]);
  });
  r->undistort_flagged = flagged;
  // For each column margin X0, the row margin that the flagged pixels with
  // mx > X0 require; keep the largest area.
  std::vector<int> suffix(need.size() + 1, 0);
  for (size_t m = need.size(); m-- > 0;) suffix[m] = std::max(suffix[m + 1], need[m]);
  long long best = -1;
  r->crop_x = half_w;
  r->crop_y = (H + 1) / 2;
  for (int X0 = 0; X0 < half_w; ++X0) {
    const int Y0 = suffix[static_cast<size_t>(X0) + 1];
    const long long area = static_cast<long long>(W - 2 * X0) * std::max(0, H - 2 * Y0);
    if (area > best && H - 2 * Y0 > 0) {
      best = area;
      r->crop_x = X0;
      r->crop_y = Y0;
    }
  }
}

}  // namespace

const char *fold_place_name(fold_place f) {
  return f == fold_place::frame ? "frame" : f == fold_place::overscan ? "overscan" : "none";
}

description overscan_description(const description &d, int x, int y) {
  description g = d;
  g.width = d.width + 2 * x;
  g.height = d.height + 2 * y;
  const double grow_w = static_cast<double>(g.width) / d.width;
  const double grow_h = static_cast<double>(g.height) / d.height;
  g.cam.aperture = static_cast<float>(d.cam.aperture * grow_w);
  // The film grows by grow_w across and grow_h up: its width over height by
  // grow_w / grow_h. The image's own aspect stays the image's own.
  if (!d.cam.aspect)
    g.cam.aspect = static_cast<float>(g.width) / static_cast<float>(g.height);
  else
    g.cam.aspect = static_cast<float>(*d.cam.aspect * grow_w / grow_h);
  return g;
}

lens_report make_report(const lens_model &lens, int threads) {
  const description &d = lens.desc();
  lens_report r;
  r.reported = d;
  r.aspect = effective_aspect(d);
  r.degenerate = lens.degenerate();
  const int W = d.width > 0 ? d.width : 0, H = d.height > 0 ? d.height : 0;

  std::vector<row_figures> rows(static_cast<size_t>(H));
  base::parallel_rows(threads, H, [&](int begin, int end) {
    for (int j = begin; j < end; ++j) rows[j] = forward_row(lens, j);
  });
  row_figures all;
  for (const row_figures &f : rows) {
    all.x0 = fmin(all.x0, f.x0);
    all.x1 = fmax(all.x1, f.x1);
    all.y0 = fmin(all.y0, f.y0);
    all.y1 = fmax(all.y1, f.y1);
    if (f.displacement > all.displacement) all.displacement = f.displacement, all.at = f.at;
    all.folded += f.folded;
  }
  // An empty frame shows nothing: the plate is the (empty) frame.
  if (!(all.x0 <= all.x1 && all.y0 <= all.y1)) all.x0 = 0, all.y0 = 0, all.x1 = W, all.y1 = H;
  r.plate = extent{all.x0, all.y0, all.x1, all.y1};
  const double largest = largest_overscan(W, H);
  r.overscan.left = whole_pixels_beyond(-all.x0, largest);
  r.overscan.right = whole_pixels_beyond(all.x1 - W, largest);
  r.overscan.top = whole_pixels_beyond(-all.y0, largest);
  r.overscan.bottom = whole_pixels_beyond(all.y1 - H, largest);
  r.overscan_x = std::max(r.overscan.left, r.overscan.right);
  r.overscan_y = std::max(r.overscan.top, r.overscan.bottom);
  r.overscan_camera = overscan_description(d, r.overscan_x, r.overscan_y);
  r.map_takes_overscan =
      r.overscan_x <= largest_overscan_option && r.overscan_y <= largest_overscan_option;
  r.render_takes_overscan = r.map_takes_overscan && W + 2LL * r.overscan_x <= largest_grown_side &&
                            H + 2LL * r.overscan_y <= largest_grown_side;
  r.max_displacement_px = std::max(0.0, all.displacement);
  r.max_displacement_at = all.at;

  r.fold_pixels = all.folded;
  r.fold_fraction = W && H ? static_cast<double>(all.folded) / (static_cast<double>(W) * H) : 0;
  bool in_grown = false;
  fold_directions(lens, r.overscan_x, r.overscan_y, &r, &in_grown);
  if (all.folded > 0)
    r.folds = fold_place::frame;
  else if (in_grown)
    r.folds = fold_place::overscan;

  if (lens.degenerate()) {
    // Nothing is bent: the plate is the frame, all of it usable.
    r.crop_x = r.crop_y = 0;
  } else if (W > 0 && H > 0) {
    find_crop(lens, threads, &r);
  }
  return r;
}

overscan canvas_overscan(const lens_model &lens, int threads) {
  const int W = lens.desc().width > 0 ? lens.desc().width : 0;
  const int H = lens.desc().height > 0 ? lens.desc().height : 0;
  if (W == 0 || H == 0 || lens.degenerate()) return overscan{};
  std::vector<row_figures> rows(static_cast<size_t>(H));
  base::parallel_rows(threads, H, [&](int begin, int end) {
    for (int j = begin; j < end; ++j) rows[j] = forward_row(lens, j);
  });
  row_figures all;
  auto take = [&all](image_point p) {
    all.x0 = fmin(all.x0, p.x);
    all.x1 = fmax(all.x1, p.x);
    all.y0 = fmin(all.y0, p.y);
    all.y1 = fmax(all.y1, p.y);
  };
  for (const row_figures &f : rows) {
    take(image_point{f.x0, f.y0});
    take(image_point{f.x1, f.y1});
  }
  // The border itself, where the outermost pixels end: half a pixel beyond
  // their centres, which the centres alone would leave out.
  for (int k = 0; k <= 2 * H; ++k) {
    const float y = 0.5f * static_cast<float>(k);
    take(lens.undistort_point(0.0f, y).undistorted);
    take(lens.undistort_point(static_cast<float>(W), y).undistorted);
  }
  for (int k = 0; k <= 2 * W; ++k) {
    const float x = 0.5f * static_cast<float>(k);
    take(lens.undistort_point(x, 0.0f).undistorted);
    take(lens.undistort_point(x, static_cast<float>(H)).undistorted);
  }
  const double largest = largest_overscan(W, H);
  overscan o;
  o.x = std::max(whole_pixels_beyond(-all.x0, largest), whole_pixels_beyond(all.x1 - W, largest));
  o.y = std::max(whole_pixels_beyond(-all.y0, largest), whole_pixels_beyond(all.y1 - H, largest));
  return o;
}

namespace {

// The shortest text that reads back as the same float. The numbers of the
// JSON are written the same whatever the locale (base/number_text.h): a host
// application's LC_NUMERIC must not turn them into 0,1.
std::string float_text(float value) {
  if (!isfinite(value)) return "null";
  return base::shortest_text(value);
}

// Measurements in pixels, to a ten-thousandth.
std::string measure_text(double value) {
  if (!isfinite(value)) return "null";
  return base::fixed_text(value, 4);
}

std::string quoted(const std::string &s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// {"key": value, ...} from pairs of key and ready JSON text.
std::string object(std::initializer_list<std::pair<const char *, std::string>> members,
                   const std::string &indent = "") {
  std::string out = "{";
  const char *separator = "";
  for (const auto &m : members) {
    out += separator;
    out += "\n" + indent + "  " + quoted(m.first) + ": " + m.second;
    separator = ",";
  }
  return out + "\n" + indent + "}";
}

std::string camera_object(const description &d, float aspect, const std::string &indent) {
  return object({{"width", std::to_string(d.width)},
                 {"height", std::to_string(d.height)},
                 {"focal", float_text(d.cam.focal)},
                 {"aperture", float_text(d.cam.aperture)},
                 {"aspect", float_text(aspect)},
                 {"x_offset", float_text(d.cam.x_offset)},
                 {"y_offset", float_text(d.cam.y_offset)}},
                indent);
}

}  // namespace

std::string report_json(const lens_report &r, const std::string &version) {
  const int W = r.reported.width, H = r.reported.height;
  const std::string in = "  ";
  const parameters &p = r.reported.params;
  // Heights in the maps' convention: y up from the bottom edge.
  return object({
      {"version", quoted(version)},
      {"width", std::to_string(W)},
      {"height", std::to_string(H)},
      {"camera", camera_object(r.reported, r.aspect, in)},
      {"lens", object({{"distortion", float_text(p.distortion)},
                       {"squeeze", float_text(p.squeeze)},
                       {"curvature_x", float_text(p.curvature_x)},
                       {"curvature_y", float_text(p.curvature_y)},
                       {"quartic", float_text(p.quartic)}},
                      in)},
      {"degenerate", r.degenerate ? "true" : "false"},
      {"overscan", object({{"left", std::to_string(r.overscan.left)},
                           {"right", std::to_string(r.overscan.right)},
                           {"bottom", std::to_string(r.overscan.bottom)},
                           {"top", std::to_string(r.overscan.top)}},
                          in)},
      {"render_overscan",
       object({{"x", std::to_string(r.overscan_x)}, {"y", std::to_string(r.overscan_y)}}, in)},
      {"render_overscan_takes", object({{"render", r.render_takes_overscan ? "true" : "false"},
                                        {"map", r.map_takes_overscan ? "true" : "false"}},
                                       in)},
      {"overscan_camera",
       camera_object(r.overscan_camera, effective_aspect(r.overscan_camera), in)},
      {"undistorted_plate", object({{"x_min", measure_text(r.plate.x0)},
                                    {"x_max", measure_text(r.plate.x1)},
                                    {"y_min", measure_text(H - r.plate.y1)},
                                    {"y_max", measure_text(H - r.plate.y0)}},
                                   in)},
      {"crop", object({{"x", std::to_string(r.crop_x)},
                       {"y", std::to_string(r.crop_y)},
                       {"width", std::to_string(std::max(0, W - 2 * r.crop_x))},
                       {"height", std::to_string(std::max(0, H - 2 * r.crop_y))}},
                      in)},
      {"undistort_flagged", std::to_string(r.undistort_flagged)},
      {"folds", quoted(fold_place_name(r.folds))},
      {"fold_fraction",
       isfinite(r.fold_fraction) ? base::general_text(r.fold_fraction, 6) : "null"},
      {"fold_pixels", std::to_string(r.fold_pixels)},
      {"fold_radius_px", measure_text(r.fold_radius_px)},
      {"fold_direction_deg", measure_text(r.fold_direction_deg)},
      {"max_displacement_px", measure_text(r.max_displacement_px)},
      {"max_displacement_at", object({{"x", measure_text(r.max_displacement_at.x)},
                                      {"y", measure_text(H - r.max_displacement_at.y)}},
                                     in)},
  });
}

std::string report_json(const lens_report &r) { return report_json(r, QLB_VERSION); }

}  // namespace lens
