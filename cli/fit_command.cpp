// lensbend fit: this model's nearest lens to another tool's, with the
// residual said out loud.
#include <math.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "base/error.h"
#include "base/number_text.h"
#include "base/numbers.h"
#include "base/text_file.h"
#include "cli/commands.h"
#include "cli/fit_plot.h"
#include "files/output_file.h"
#include "files/png_file.h"
#include "fit/fit_lens.h"
#include "fit/opencv_lens.h"
#include "fit/points_csv.h"
#include "fit/st_map_file.h"
#include "lens/given.h"

namespace cli {
namespace {

using base::error;

// The largest residual that passes without a warning.
constexpr double warn_above_px = 0.5;

// The lens given, at a frame size from the input (checked against --width
// and --height when they are given).
lens::description lens_at(const options &o, int width, int height, const std::string &from) {
  if ((o.was_given("width") && o.session.width != width) ||
      (o.was_given("height") && o.session.height != height))
    throw error("--width/--height " + std::to_string(o.session.width) + "x" +
                std::to_string(o.session.height) + " is not the " + std::to_string(width) + "x" +
                std::to_string(height) + " frame of " + from);
  return lens::described(o.lens_in_effect(), width, height, lens::lens_use::lens, nullptr);
}

std::string value_text(const lens::description &d) {
  const lens::parameters &p = d.params;
  return "distortion " + base::shortest_text(p.distortion) + ", quartic " +
         base::shortest_text(p.quartic) + ", curvature_x " + base::shortest_text(p.curvature_x) +
         ", curvature_y " + base::shortest_text(p.curvature_y) + ", squeeze " +
         base::shortest_text(p.squeeze) + ", x_offset " + base::shortest_text(d.cam.x_offset) +
         ", y_offset " + base::shortest_text(d.cam.y_offset);
}

}  // namespace

int run_fit(const options &o) {
  const int sources = !o.from_map.empty() + !o.from_opencv.empty() + !o.from_points.empty();
  if (sources == 0)
    throw error(
        "fit needs the other lens: --from-map ST.exr, --from-opencv CALIB.yml or "
        "--from-points PAIRS.csv");
  if (sources > 1)
    throw error("fit takes one of --from-map, --from-opencv and --from-points, not several");
  if (!o.from_map.empty() && o.direction != "undistort" && o.direction != "redistort")
    throw error(o.direction.empty()
                    ? "--from-map needs --direction undistort or redistort (which way the map goes)"
                    : "--direction: expected undistort or redistort, found '" + o.direction + "'");
  if (o.from_map.empty() && !o.direction.empty()) throw error("--direction is for --from-map only");
  if (!o.origin.empty() && o.from_points.empty()) throw error("--origin is for --from-points only");
  if (!o.origin.empty() && o.origin != "bottom-left" && o.origin != "top-left")
    throw error("--origin: expected bottom-left or top-left, found '" + o.origin + "'");

  // The values given, by option or lens file (--lens): the start of the
  // solved ones and the value of the others.
  const lens::given_lens given = o.lens_in_effect();
  fit::fit_request q;
  q.threads = o.session.threads;
  fit::parse_solved(o.solve.empty() ? "distortion,quartic,x_offset,y_offset" : o.solve,
                    q.solve.solved);
  q.solve.threads = o.session.threads;

  // The outputs are made first, so that an unwritable one is found before
  // any work.
  std::unique_ptr<files::output_file> lens_file, plot_file;
  if (o.output_given) lens_file = std::make_unique<files::output_file>(o.output);
  if (!o.plot.empty()) plot_file = std::make_unique<files::output_file>(o.plot);

  std::string source, from;
  std::vector<fit::sample> samples;
  fit::st_map_image map;
  bool turn_map = false;
  if (!o.from_map.empty()) {
    source = "map";
    from = o.from_map;
    map = fit::read_st_map(o.from_map);
    if (!map.direction.empty() && map.direction != o.direction)
      throw error(o.from_map + ": the map says it is a " + map.direction +
                  " map, --direction says " + o.direction);
    q.start = lens_at(o, map.width, map.height, o.from_map);
    if (o.direction == "redistort")
      samples = fit::redistort_samples(map);
    else
      turn_map = true;
  } else if (!o.from_opencv.empty()) {
    source = "opencv";
    from = o.from_opencv;
    const fit::opencv_calibration c = fit::read_opencv_calibration(
        base::read_text_file(o.from_opencv, "OpenCV calibration"), o.from_opencv);
    q.start = lens_at(o, c.width, c.height, o.from_opencv);
    // The renderer's field of view is the calibration's: focal / aperture =
    // fx / W. A focal given otherwise (a lens file of an earlier fit, say)
    // must be that one.
    const float focal = static_cast<float>(c.fx / c.width * q.start.cam.aperture);
    if (given[lens::lens_value::focal] && *given[lens::lens_value::focal] != focal)
      throw error(given.origin(lens::lens_value::focal).where +
                  given.origin(lens::lens_value::focal).label + " " +
                  base::shortest_text(*given[lens::lens_value::focal]) +
                  " is not the calibration's " + base::shortest_text(focal) +
                  " (with --from-opencv the focal comes from fx: fx / width * aperture)");
    q.start.cam.focal = focal;
    // Pixels that OpenCV measures as not square (fx != fy): the film's
    // aspect makes this model's pixels the calibration's, so that its
    // undistorted image is OpenCV's pinhole image.
    if (c.fx != c.fy && !given[lens::lens_value::aspect])
      q.start.cam.aspect =
          static_cast<float>(static_cast<double>(c.width) / c.height * c.fy / c.fx);
    // Solved offsets start from the principal point (OpenCV's centres are
    // at integers, ours at i + 0.5).
    const lens::description &d = q.start;
    const double film_height = d.cam.aperture / lens::effective_aspect(d);
    if (q.solve.solved[fit::x_offset] && !given[lens::lens_value::x_offset])
      q.start.cam.x_offset =
          static_cast<float>((c.cx + 0.5 - 0.5 * c.width) / c.width * d.cam.aperture);
    if (q.solve.solved[fit::y_offset] && !given[lens::lens_value::y_offset])
      q.start.cam.y_offset =
          static_cast<float>(-(c.cy + 0.5 - 0.5 * c.height) / c.height * film_height);
    samples = fit::opencv_samples(c, o.session.threads);
  } else {
    source = "points";
    from = o.from_points;
    q.start = lens::described(o.lens_in_effect(), o.session.width, o.session.height,
                              lens::lens_use::lens, nullptr);
    samples = fit::read_points_csv(
        base::read_text_file(o.from_points, "points table"), o.from_points, q.start.height,
        o.origin == "top-left" ? fit::points_origin::top_left : fit::points_origin::bottom_left);
    // Points measured by hand or by a tracker may hold outliers.
    q.solve.robust_scale_px = 1;
  }
  if (!o.region.empty()) {
    q.area = fit::parse_region(o.region, q.start.width, q.start.height, "--region");
    q.has_region = true;
  }

  const fit::fit_result r =
      turn_map ? fit::fit_undistort_map(q, map) : fit::fit_samples(q, std::move(samples));
  const fit::residual_figures &f = r.region_figures;
  const std::string json = fit::fit_json(r, q, source);
  if (o.json) {
    printf("%s\n", json.c_str());
  } else {
    printf("lensbend: fit: %s (%s%s), %dx%d, solved %s: %s; %s over %zu samples%s\n",
           base::printable(from).c_str(), source.c_str(),
           source == "map" ? (" " + o.direction).c_str() : "", r.lens.width, r.lens.height,
           fit::solved_names(q.solve.solved).c_str(), value_text(r.lens).c_str(),
           fit::figures_text(f, r.lens.height).c_str(), f.samples,
           q.has_region ? (" in " + o.region).c_str() : "");
    if (q.has_region)
      printf("  whole frame: %s over %zu samples\n",
             fit::figures_text(r.frame_figures, r.lens.height).c_str(), r.frame_figures.samples);
  }
  fflush(stdout);
  if (lens_file) {
    const std::string text = json + "\n";
    lens_file->write(std::vector<unsigned char>(text.begin(), text.end()));
  }
  if (plot_file) {
    const rgb_plot picture = plot_fit(r, q);
    files::write_png(*plot_file, picture.width, picture.height, picture.pixels.data());
  }

  const bool fails = o.fail_above >= 0 && !(f.max_px <= o.fail_above);
  if (!(f.max_px <= warn_above_px) || fails)
    fprintf(stderr,
            "lensbend: warning: the largest residual is %s px (at %s, %s from the "
            "bottom-left)%s: this model does not follow the other lens to half a pixel there\n",
            base::general_text(f.max_px, 4).c_str(), base::fixed_text(f.max_at_x, 1).c_str(),
            base::fixed_text(r.lens.height - f.max_at_y, 1).c_str(),
            q.has_region ? " inside the region" : "");
  return fails ? fit_exit_status : 0;
}

}  // namespace cli
