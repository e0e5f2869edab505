// lensbend: the reference host. Loads the shader as a renderer does and
// renders the lens chart through it, or traces given directions.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "chart.h"
#include "cli.h"
#include "error.h"
#include "parallel.h"
#include "png_file.h"
#include "render.h"
#include "session.h"
#include "setup.h"
#include "text_file.h"
#include "trace.h"

namespace {

using namespace refhost;

int run_render(const options &o, lens_setup &setup) {
  pending_file output(o.output);
  const chart scene =
      chart::filling_frame(setup.camera.focal, setup.camera.aperture, setup.camera.aspect);
  // A host_world has only a raw pointer for its scene, so scene and world are declared outside the
  // block below and outlive the session.
  const host_world world = chart_world(setup.rotation, scene, o.split, o.width);
  render_settings settings;
  settings.width = o.width;
  settings.height = o.height;
  settings.samples = o.samples;
  settings.threads = setup.threads;

  rgb_image image;
  double seconds;
  {
    host_session session(*setup.module, world, setup.camera, {setup.block.get()});
    // The clock starts once the session exists, so building it is not counted; the session is gone
    // again before the picture is committed.
    const auto start = std::chrono::steady_clock::now();
    image = render_image(session, setup.camera, settings);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  output.commit_png(image);

  // The first factor is made a double so that the product is not computed in int. 1920 x 1080 with
  // 16 samples is 33177600 rays, which in 2 s prints as 16.59 Mrays/s.
  const double rays = static_cast<double>(o.width) * o.height * o.samples;
  printf("lensbend: %s: %dx%d, %.0f rays, %d threads, %.3f s, %.2f Mrays/s\n", o.output.c_str(),
         o.width, o.height, rays, settings.threads, seconds,
         seconds > 0 ? rays / seconds * 1e-6 : 0.0);
  return 0;
}

int run_trace(const options &o, lens_setup &setup) {
  const std::string text = o.input.empty() ? read_text_stream(stdin, "standard input")
                                           : read_text_file(o.input, "input");
  const std::vector<input_direction> inputs =
      parse_directions(text, o.input.empty() ? "<stdin>" : o.input);
  const host_world world = recording_world(setup.rotation);
  std::vector<miVector> traced;
  {
    host_session session(*setup.module, world, setup.camera, {setup.block.get()});
    traced = trace_directions(session, inputs, setup.threads);
  }
  // The whole text is built before any of it is written, so an exception while parsing or tracing
  // leaves standard output empty.
  std::string out;
  for (const miVector &dir : traced) out += format_direction(dir) + "\n";
#ifdef _WIN32
  // Lines end in LF alone, as on Linux: the same bytes on every platform.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // Cleared so that a stale value is not reported as the cause; if it stays 0 the message says
  // "write failed". fflush runs even after a short fwrite, and it is needed because buffered bytes
  // may fail only there.
  errno = 0;
  const bool written = fwrite(out.data(), 1, out.size(), stdout) == out.size();
  if (fflush(stdout) != 0 || !written)
    throw error(std::string("cannot write the traced directions to standard output: ") +
                (errno ? strerror(errno) : "write failed"));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    const options o = parse_command_line(argc, argv);
    if (o.help) {
      fputs(help_text(o.command).c_str(), stdout);
      return 0;
    }
    std::vector<std::string> warnings;
    lens_setup setup = prepare(o, &warnings);
    // Warnings go to standard error, so they do not mix with the directions that run_trace prints.
    for (const std::string &w : warnings) fprintf(stderr, "lensbend: warning: %s\n", w.c_str());
    // Any command other than "render" is run as a trace.
    return o.command == "render" ? run_render(o, setup) : run_trace(o, setup);
  } catch (const error &e) {
    fprintf(stderr, "lensbend: %s\n", e.what());
  } catch (const std::exception &e) {
    fprintf(stderr, "lensbend: %s\n", e.what());
  }
  // Both handlers end here, with the same exit status that load_crash_guard gives a crash.
  return 2;
}
