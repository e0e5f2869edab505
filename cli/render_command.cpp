#include <stdio.h>

#include <string>
#include <vector>

#include "chart.h"
#include "commands.h"
#include "output_file.h"
#include "png_file.h"
#include "render.h"
#include "setup.h"

namespace cli {

int run_render(const options &o) {
  std::vector<std::string> warnings;
  refhost::lens_setup setup = refhost::prepare(o.session, &warnings);
  for (const std::string &w : warnings) fprintf(stderr, "lensbend: warning: %s\n", w.c_str());

  // Made first, so that an unwritable output is found before any rendering.
  const files::output_file output(o.output);
  const refhost::chart scene =
      refhost::chart::filling_frame(setup.camera.focal, setup.camera.aperture, setup.camera.aspect);
  double seconds = 0;
  const refhost::rgb_image image = refhost::render_chart(setup, scene, o.samples, &seconds);
  files::write_png(output, image.width, image.height, image.pixels.data());

  const double rays = static_cast<double>(setup.width) * setup.height * o.samples;
  printf("lensbend: %s: %dx%d, %.0f rays, %d threads, %.3f s, %.2f Mrays/s\n", o.output.c_str(),
         setup.width, setup.height, rays, setup.threads, seconds,
         seconds > 0 ? rays / seconds * 1e-6 : 0.0);
  return 0;
}

}  // namespace cli
