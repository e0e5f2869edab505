/*
 * Describes a lens to the user: run_info builds the lens from the options, has its report made
 * once, and prints that as JSON or, through print_report, as lines of text. The same report then
 * decides the fold warning, feeds the optional plot and sets the exit status, so the three agree.
 * The report counts y from the top of the image, and print_report turns it to count from the
 * bottom.
 */
#include <math.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "base/numbers.h"
#include "cli/commands.h"
#include "cli/lens_plot.h"
#include "files/output_file.h"
#include "files/png_file.h"
#include "lens/lens_model.h"
#include "lens/report.h"

namespace cli {
namespace {

// The report for a reader: one figure a line.
void print_report(const lens::lens_report &r, const std::string &sources) {
  const lens::description &d = r.reported;
  const int W = d.width, H = d.height;
  printf("lensbend: info: %dx%d, focal %g, aperture %g, aspect %g%s%s\n", W, H, d.cam.focal,
         d.cam.aperture, r.aspect, r.degenerate ? " (no lens: rays pass unbent)" : "",
         sources.c_str());
  // The option to give, or why none would do: a value that render or map
  // refuses is no advice.
  char advice[256];
  const int X = r.overscan_x, Y = r.overscan_y;
  // Tried from the strictest limit down: an overscan that render takes is advised for both
  // commands, one that only map takes is advised for map with the reason, and otherwise the limits
  // themselves are printed. The grown size is worked out in long long (2LL), which is why it
  // prints with %lld.
  if (r.render_takes_overscan)
    snprintf(advice, sizeof advice, "render and map: --overscan %d,%d", X, Y);
  else if (r.map_takes_overscan)
    snprintf(advice, sizeof advice,
             "map: --overscan %d,%d; more than render takes: the frame grown by it is %lldx%lld, "
             "render grows it to at most %d a side",
             X, Y, W + 2LL * X, H + 2LL * Y, lens::largest_grown_side);
  else
    snprintf(advice, sizeof advice,
             "more than render and map take: --overscan is at most %d,%d, render's grown frame at "
             "most %d a side",
             lens::largest_overscan_option, lens::largest_overscan_option,
             lens::largest_grown_side);
  printf("  overscan: left %d, right %d, bottom %d, top %d px (%s)\n", r.overscan.left,
         r.overscan.right, r.overscan.bottom, r.overscan.top, advice);
  const lens::camera &g = r.overscan_camera.cam;
  printf("  overscan camera: %dx%d, focal %g, aperture %.9g, aspect %.9g, offsets %g, %g\n",
         r.overscan_camera.width, r.overscan_camera.height, g.focal, g.aperture,
         lens::effective_aspect(r.overscan_camera), g.x_offset, g.y_offset);
  // Turning y over swaps the ends, so y1 gives the lower figure: with H 1080, y0 -20 and y1 1085
  // this prints -5.00 to 1100.00.
  printf("  undistorted plate: x %.2f to %.2f, y %.2f to %.2f (pixels, origin bottom-left)\n",
         r.plate.x0, r.plate.x1, H - r.plate.y1, H - r.plate.y0);
  // The crop comes off both sides, so it can use up the frame: 960 from each side of 1920 leaves
  // 0, which prints as none.
  const int cw = W - 2 * r.crop_x, ch = H - 2 * r.crop_y;
  if (cw > 0 && ch > 0)
    printf(
        "  crop with no black edge: %dx%d, %d px in from the left and right, %d from the top and "
        "bottom\n",
        cw, ch, r.crop_x, r.crop_y);
  else
    printf("  crop with no black edge: none\n");
  if (r.folds == lens::fold_place::frame)
    printf("  fold: in the frame, %.4g%% of it (%lld px) beyond the fold\n", 100 * r.fold_fraction,
           r.fold_pixels);
  else if (r.folds == lens::fold_place::overscan)
    printf("  fold: in the overscan, none in the frame\n");
  else
    printf("  fold: none in the frame or its overscan\n");
  // A finite radius without a finite direction means the fold is equally near all round. With
  // neither finite there is no fold to place, and no line is printed.
  if (isfinite(r.fold_radius_px) && isfinite(r.fold_direction_deg))
    printf("  nearest fold: %.1f px from the distortion centre, at %.2f degrees\n",
           r.fold_radius_px, r.fold_direction_deg);
  else if (isfinite(r.fold_radius_px))
    printf("  nearest fold: %.1f px from the distortion centre, all round\n", r.fold_radius_px);
  printf("  largest displacement: %.3f px, at pixel centre (%.1f, %.1f) from the bottom-left\n",
         r.max_displacement_px, r.max_displacement_at.x, H - r.max_displacement_at.y);
}

}  // namespace

int run_info(const options &o) {
  const lens::description d = lens::described(o.lens_in_effect(), o.session.width, o.session.height,
                                              lens::lens_use::lens, nullptr);
  // Made first, so that an unwritable plot is found before any work.
  std::unique_ptr<files::output_file> plot_file;
  if (!o.plot.empty()) plot_file = std::make_unique<files::output_file>(o.plot);
  // The plot's summary line moves to standard error when the picture itself goes down standard
  // output, to stay out of the image's bytes.
  FILE *const summary = files::names_standard_output(o.plot) ? stderr : stdout;

  const lens::lens_model lens(d);
  const lens::lens_report r = lens::make_report(lens, o.session.threads);
  if (o.json)
    printf("%s\n", lens::report_json(r, QLB_VERSION).c_str());
  else
    print_report(r, lens_sources(o, o.lens_in_effect()));
  flush_standard_output();

  // Warnings go to standard error, with --json too, so that a program reading the JSON does not
  // meet them.
  if (r.folds == lens::fold_place::frame)
    fprintf(stderr,
            "lensbend: warning: the lens folds inside the frame: %.4g%% of it lies beyond the fold "
            "and shows again what lies nearer the centre (nearest fold %.1f px from the centre)\n",
            100 * r.fold_fraction, r.fold_radius_px);
  else if (r.folds == lens::fold_place::overscan)
    fprintf(stderr,
            "lensbend: warning: the lens folds beyond the frame, inside its overscan (nearest fold "
            "%.1f px from the centre)\n",
            r.fold_radius_px);

  if (plot_file) {
    const cli::rgb_plot picture = cli::plot_lens(lens, r, o.session.threads);
    files::write_png(*plot_file, picture.width, picture.height, picture.pixels.data());
    if (!o.json)
      fprintf(summary, "lensbend: %s: %dx%d plot\n", base::printable(o.plot).c_str(), picture.width,
              picture.height);
  }
  // Only a fold inside the frame changes the status, and only when asked for; one in the overscan
  // has just its warning. This comes last, so the plot is written even when the status reports a
  // fold.
  return o.fail_on_fold && r.folds == lens::fold_place::frame ? fold_exit_status : 0;
}

}  // namespace cli
