#include <stdio.h>

#include <new>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/number_text.h"
#include "base/numbers.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "files/output_file.h"
#include "files/png_file.h"
#include "lens/report.h"
#include "refhost/chart.h"
#include "refhost/render.h"
#include "refhost/setup.h"

namespace cli {
namespace {

// "distortion 0.15, squeeze 1, ..., enable on": every scalar of the block as
// the shader reads it, and how enable is set.
std::string lens_values(const options &o, const refhost::lens_setup &setup) {
  std::string text;
  bool enable_declared = false;
  for (const refhost::declared_param &p : setup.decl->params) {
    if (p.type == refhost::param_type::scalar)
      text += p.name + " " + base::shortest_text(setup.block->scalar_or(p.name, 0)) + ", ";
    if (p.name == "enable" && p.type == refhost::param_type::boolean) enable_declared = true;
  }
  if (enable_declared) {
    std::string enable = setup.decl->find("enable")->default_value.words[0] ? "on" : "off";
    for (const auto &p : o.session.params)
      if (p.first == "enable") enable = base::parse_boolean(p.second, "enable") ? "on" : "off";
    text += "enable " + (o.session.split ? std::string("split") : enable) + ", ";
  }
  return text;
}

using lens::largest_grown_side;

// Whether the session's eye rays pass through the shader unbent: its
// `enable` set off (the last setting wins, as in the block).
bool lens_off(const refhost::session_description &s) {
  bool on = true;
  for (const auto &p : s.params)
    if (p.first == "enable") on = base::parse_boolean(p.second, "--enable");
  return !on;
}

// The session of the frame grown by the overscan: its film back grown with
// it, focal and offsets unchanged, as the lens report's overscan camera.
refhost::session_description grown_session(const options &o) {
  const refhost::session_description &s = o.session;
  if (!lens_off(s) || s.split)
    throw base::error(
        "--overscan renders the undistorted frame for a compositor to redistort: give --enable off "
        "(the lens is made for the W x H film back; a grown one is another lens)");
  const long long gw = s.width + 2LL * o.overscan_x, gh = s.height + 2LL * o.overscan_y;
  if (gw > largest_grown_side || gh > largest_grown_side)
    throw base::error("--overscan: the grown frame " + std::to_string(gw) + "x" +
                      std::to_string(gh) + " is larger than " + std::to_string(largest_grown_side) +
                      " pixels a side");
  lens::description d;
  d.width = s.width;
  d.height = s.height;
  d.cam.focal = s.focal;
  d.cam.aperture = s.aperture;
  // The reference host's aspect: the one given, or the image's in float.
  d.cam.aspect = s.aspect ? *s.aspect : static_cast<float>(s.width) / static_cast<float>(s.height);
  const lens::description g = lens::overscan_description(d, o.overscan_x, o.overscan_y);
  refhost::session_description grown = s;
  grown.width = g.width;
  grown.height = g.height;
  grown.aperture = g.cam.aperture;
  grown.aspect = g.cam.aspect;
  return grown;
}

// Warns when the lens the shader was given folds inside the frame: there the
// render shows again what lies nearer the distortion centre. A pixel beyond
// the fold means the whole segment from the centre through it and on to the
// frame's edge lies beyond it, so the pixel centres along the edge decide.
void warn_if_folding(const options &o, const refhost::lens_setup &setup) {
  const miCamera &c = setup.camera;
  const float squeeze = setup.block->scalar_or("squeeze", 1);
  if (lens_off(o.session) || !(c.focal > 0) || !(c.aperture > 0) || !(c.aspect > 0) ||
      !(squeeze > 0))
    return;  // no lens, or one already warned about
  lens::description d;
  d.width = setup.width;
  d.height = setup.height;
  d.cam = lens::camera{c.focal, c.aperture, c.aspect, c.x_offset, c.y_offset};
  d.params = lens::parameters{
      setup.block->scalar_or("distortion", 0), squeeze, setup.block->scalar_or("curvature_x", 0),
      setup.block->scalar_or("curvature_y", 0), setup.block->scalar_or("quartic", 0)};
  const lens::lens_model lens(d);
  // Values each fine alone of which the shader still makes no lens (a focal
  // of 3e38): the render is straight, as the maps would be.
  if (lens.degenerate())
    fprintf(stderr,
            "lensbend: warning: no lens can be made of these values: %s; rays pass unbent\n",
            lens.degenerate_reason().c_str());
  if (lens.degenerate() || lens.frame_fold_free()) return;
  const double W = d.width, H = d.height;
  bool folds = false;
  for (int i = 0; i < d.width && !folds; ++i)
    folds = lens.beyond_fold({i + 0.5, 0.5}) || lens.beyond_fold({i + 0.5, H - 0.5});
  for (int j = 0; j < d.height && !folds; ++j)
    folds = lens.beyond_fold({0.5, j + 0.5}) || lens.beyond_fold({W - 0.5, j + 0.5});
  if (folds)
    fprintf(stderr,
            "lensbend: warning: the lens folds inside the frame: near the edge the render "
            "shows again what lies nearer the centre (lensbend info tells how much)\n");
}

}  // namespace

int run_render(const options &o) {
  const bool overscanned = o.overscan_x > 0 || o.overscan_y > 0;
  std::vector<std::string> warnings;
  refhost::lens_setup setup =
      refhost::prepare(overscanned ? grown_session(o) : o.session, &warnings);
  print_warnings(warnings);
  if (!overscanned) warn_if_folding(o, setup);

  // Made first, so that an unwritable output is found before any rendering.
  const files::output_file output(o.output);
  // A PNG sent down standard output keeps its stream to itself.
  FILE *const summary = files::names_standard_output(o.output) ? stderr : stdout;
  // The chart fills the W x H frame, also when the render grows beyond it.
  const float aspect =
      o.session.aspect ? *o.session.aspect
                       : static_cast<float>(o.session.width) / static_cast<float>(o.session.height);
  const refhost::chart scene =
      refhost::chart::filling_frame(o.session.focal, o.session.aperture, aspect);
  double seconds = 0;
  int threads = setup.threads;  // those that rendered, fewer where the system refused some
  refhost::rgb_image image;
  try {
    {
      progress_meter progress(stderr, "rows", setup.height, !o.quiet && is_terminal(stderr));
      image = refhost::render_chart(setup, scene, o.samples, &seconds, &progress.done(), &threads);
    }
    files::write_png(output, image.width, image.height, image.pixels.data());
  } catch (const std::bad_alloc &) {
    // The image's 3 bytes a pixel, and at most as much again encoded.
    throw base::out_of_memory(
        "render: a " + std::to_string(setup.width) + "x" + std::to_string(setup.height) + " image",
        6.0 * setup.width * setup.height);
  }

  if (o.quiet) return 0;
  const double rays = static_cast<double>(setup.width) * setup.height * o.samples;
  fprintf(summary, "lensbend: %s: %dx%d, %s%.0f rays, %d thread%s, %.3f s, %.2f Mrays/s%s\n",
          base::printable(o.output).c_str(), setup.width, setup.height,
          lens_values(o, setup).c_str(), rays, threads, threads == 1 ? "" : "s", seconds,
          seconds > 0 ? rays / seconds * 1e-6 : 0.0, lens_sources(o, o.lens_in_effect()).c_str());
  return 0;
}

}  // namespace cli
