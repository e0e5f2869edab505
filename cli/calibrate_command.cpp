// lensbend calibrate: the lens from photos of a lens grid, or from corners
// found elsewhere; the figures said, the lens file written when asked.
#include "base/error.h"
#include "cli/commands.h"

#ifdef QLB_HAVE_CALIBRATE
#include <math.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "base/error.h"
#include "base/number_text.h"
#include "base/numbers.h"
#include "base/text_file.h"
#include "cli/calibration_plot.h"
#include "cli/commands.h"
#include "cli/grid_reader.h"
#include "files/output_file.h"
#include "files/png_file.h"
#include "fit/calibrate.h"
#include "fit/calibration_json.h"
#include "lens/given.h"

namespace cli {
namespace {

using base::error;

// Locale-free text throughout: a figure reads the same wherever it runs.
void print_summary(const fit::calibration &c, const fit::calibration_unknowns &u) {
  using base::fixed_text;
  using base::shortest_text;
  // Works from the finished calibration alone: the lens figures come from c.lens, the errors from
  // c and its per-view entries, while u serves just to name what was solved.
  const lens::description &d = c.lens;
  size_t corners = 0;
  // The total comes from the views' own counts, so the lines per view further down add up to it.
  for (const fit::view_figures &v : c.views) corners += static_cast<size_t>(v.corners);
  // Everything is gathered in one string and written by the single fputs at the end.
  std::string text =
      "lensbend: calibrate: " + std::to_string(d.width) + "x" + std::to_string(d.height) + ", " +
      std::to_string(c.views.size()) + " view" + (c.views.size() == 1 ? "" : "s") + ", " +
      std::to_string(corners) + " corners; solved " + fit::unknowns_text(u) + " (" +
      std::to_string(c.iterations) + " iterations, " + fixed_text(c.solve_seconds, 3) + " s)\n";
  text += "  lens: distortion " + shortest_text(d.params.distortion) + ", squeeze " +
          shortest_text(d.params.squeeze) + ", curvature_x " + shortest_text(d.params.curvature_x) +
          ", curvature_y " + shortest_text(d.params.curvature_y) + ", quartic " +
          shortest_text(d.params.quartic) + "\n";
  text += "  camera: focal " + shortest_text(d.cam.focal) + ", aperture " +
          shortest_text(d.cam.aperture) + ", aspect " + shortest_text(lens::effective_aspect(d)) +
          ", x_offset " + shortest_text(d.cam.x_offset) + ", y_offset " +
          shortest_text(d.cam.y_offset) + "\n";
  // worst.view is an index into c.views, so the order of the views must stay as it was when the
  // residuals were made.
  const fit::corner_residual &w = c.worst;
  text += "  reprojection error (distorted image): RMS " + fixed_text(c.rms_px, 4) + " px, max " +
          fixed_text(c.max_px, 4) + " px at corner i " + std::to_string(w.i) + ", j " +
          std::to_string(w.j) + " of '" + base::printable(c.views[w.view].image) + "'\n";
  // Both shares are fractions of one, scaled here to per cent: 0.873 prints as 87.3%.
  text += "  coverage: " + fixed_text(100 * c.hull_area_share, 1) +
          "% of the frame inside the corners' hull; they reach " +
          fixed_text(100 * c.radius_share, 1) +
          "% of the way from the centre to the frame's corner\n";
  for (const fit::view_figures &v : c.views)
    text += "  view '" + base::printable(v.image) + "': " + std::to_string(v.corners) +
            " corners, RMS " + fixed_text(v.rms_px, 4) + " px, max " + fixed_text(v.max_px, 4) +
            " px\n";
  fputs(text.c_str(), stdout);
}

}  // namespace

// Settles the request before any photo is read: grid, source of the corners, unknowns, output
// files. Then it fills one calibration_problem from either source, solves it, and reports in the
// order figures, warnings, plot, lens file. Each refusal is a thrown error; a normal end returns
// 0.
int run_calibrate(const options &o) {
  if (o.grid.empty()) throw error("calibrate needs --grid COLSxROWS (the inner corners, e.g. 9x6)");
  // Parsed ahead of both sources, because the photo reader and the corners table each need the
  // grid's size.
  const fit::grid_size grid = fit::parse_grid(o.grid);
  if (o.inputs.empty() && o.corners.empty())
    throw error("calibrate needs images of the grid, or --corners CORNERS.csv");
  if (!o.inputs.empty() && !o.corners.empty())
    throw error("calibrate takes images or --corners, not both ('" + o.inputs[0] +
                "' and --corners " + o.corners + ")");
  // An empty --solve stands for the default set, and goes through the same parser as a typed one.
  const fit::calibration_unknowns unknowns = fit::parse_calibration_unknowns(
      o.solve.empty() ? fit::default_calibration_unknowns : o.solve);
  // Outputs first, so that an unwritable one is found before any work.
  std::unique_ptr<files::output_file> plot_file, lens_file;
  // Both pointers stay null when their option is absent, which is what the writing steps at the
  // end test.
  if (!o.plot.empty()) plot_file = std::make_unique<files::output_file>(o.plot);
  if (o.output_given) lens_file = std::make_unique<files::output_file>(o.output);

  fit::calibration_problem p;
  p.grid = grid;
  p.solve = unknowns;
  // These start as the session's size. With --corners they are the frame's size; with images the
  // first photo replaces them.
  int width = o.session.width, height = o.session.height;
  if (!o.corners.empty()) {
    if (!(o.was_given("width") || o.was_given("height")))
      throw error("--corners needs --width and --height: the frame the corners were found in");
    p.views = fit::parse_corners_table(base::read_text_file(o.corners, "corners table"), o.corners,
                                       grid, width, height);
  } else {
    std::string first;
    for (const std::string &path : o.inputs) {
      fit::grid_photo photo = read_grid_photo(path, grid);
      // An empty first marks that no photo has been accepted yet, and later it names the photo the
      // others are compared with.
      if (first.empty()) {
        first = path;
        // The size is compared only if the user gave one, since the session's default must not
        // refuse a photo of another size.
        if ((o.was_given("width") || o.was_given("height")) &&
            (photo.width != width || photo.height != height))
          throw error("image '" + path + "' is " + std::to_string(photo.width) + "x" +
                      std::to_string(photo.height) + ", not the " + std::to_string(width) + "x" +
                      std::to_string(height) + " of --width and --height");
        // From here on this is the size every later photo must have.
        width = photo.width;
        height = photo.height;
      } else if (photo.width != width || photo.height != height) {
        throw error("image '" + path + "' is " + std::to_string(photo.width) + "x" +
                    std::to_string(photo.height) + " but '" + first + "' is " +
                    std::to_string(width) + "x" + std::to_string(height) +
                    ": every view must be the same camera's frame");
      }
      // The view is moved out last, when the photo's width and height have been used.
      p.views.push_back(std::move(photo.view));
    }
  }
  std::vector<std::string> warnings;
  // Has to follow the reading of the views, as width and height are final only then. Its warnings
  // are held back and printed after the figures, ahead of the solver's own.
  p.start = lens::described(o.given_lens, width, height, lens::lens_use::lens, &warnings);

  const fit::calibration c = fit::calibrate(p);
  // Made once for both uses, so --json prints the same text the lens file receives.
  const std::string json = fit::calibration_json(c, unknowns);
  if (o.json)
    fputs(json.c_str(), stdout);
  else
    print_summary(c, unknowns);
  // The warnings go to stderr; flushing first keeps them after the figures when both streams end
  // in one place.
  fflush(stdout);
  warnings.insert(warnings.end(), c.warnings.begin(), c.warnings.end());
  print_warnings(warnings);

  if (plot_file) {
    const rgb_plot picture = plot_calibration(c);
    files::write_png(*plot_file, picture.width, picture.height, picture.pixels.data());
  }
  // The writer takes bytes, hence the copy of the text into a vector.
  if (lens_file) lens_file->write(std::vector<unsigned char>(json.begin(), json.end()));
  return 0;
}

}  // namespace cli

#else

// Stands in where QLB_HAVE_CALIBRATE is not defined, so that the command still links and can say
// why it does not run.
int cli::run_calibrate(const options &) {
  throw base::error("calibrate is not in this build (it needs Ceres, OpenCV and OpenImageIO)");
}

#endif
