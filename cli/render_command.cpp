#include <stdio.h>

#include <string>
#include <vector>

#include "chart.h"
#include "commands.h"
#include "decimal.h"
#include "numbers.h"
#include "output_file.h"
#include "png_file.h"
#include "progress.h"
#include "render.h"
#include "setup.h"

namespace cli {
namespace {

// "distortion 0.15, squeeze 1, ..., enable on": every scalar of the block as
// the shader reads it, and how enable is set.
std::string lens_values(const options &o, const refhost::lens_setup &setup) {
  std::string text;
  bool enable_declared = false;
  for (const refhost::declared_param &p : setup.decl->params) {
    if (p.type == refhost::param_type::scalar)
      text += p.name + " " + shortest_decimal(setup.block->scalar_or(p.name, 0)) + ", ";
    if (p.name == "enable" && p.type == refhost::param_type::boolean) enable_declared = true;
  }
  if (enable_declared) {
    std::string enable = setup.decl->find("enable")->default_value.words[0] ? "on" : "off";
    for (const auto &p : o.session.params)
      if (p.first == "enable") enable = refhost::parse_boolean(p.second, "enable") ? "on" : "off";
    text += "enable " + (o.session.split ? std::string("split") : enable) + ", ";
  }
  return text;
}

}  // namespace

int run_render(const options &o) {
  std::vector<std::string> warnings;
  refhost::lens_setup setup = refhost::prepare(o.session, &warnings);
  print_warnings(warnings);

  // Made first, so that an unwritable output is found before any rendering.
  const files::output_file output(o.output);
  const refhost::chart scene =
      refhost::chart::filling_frame(setup.camera.focal, setup.camera.aperture, setup.camera.aspect);
  double seconds = 0;
  refhost::rgb_image image;
  {
    progress_meter progress(stderr, "rows", setup.height, !o.quiet && is_terminal(stderr));
    image = refhost::render_chart(setup, scene, o.samples, &seconds, &progress.done());
  }
  files::write_png(output, image.width, image.height, image.pixels.data());

  if (o.quiet) return 0;
  const double rays = static_cast<double>(setup.width) * setup.height * o.samples;
  printf("lensbend: %s: %dx%d, %s%.0f rays, %d thread%s, %.3f s, %.2f Mrays/s\n",
         o.output.c_str(), setup.width, setup.height, lens_values(o, setup).c_str(), rays,
         setup.threads, setup.threads == 1 ? "" : "s", seconds,
         seconds > 0 ? rays / seconds * 1e-6 : 0.0);
  return 0;
}

}  // namespace cli
