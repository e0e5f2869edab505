// lensbend: the shader's tools on one command line. render and trace load
// the shader as a renderer does, through the reference host; map and info
// work from the lens library (the lens's ST-maps, its report).
#include <stdio.h>

#include <exception>
#include <string>

#include "base/numbers.h"
#include "cli/command_line.h"
#include "cli/commands.h"

int main(int argc, char **argv) {
  try {
    const cli::options o = cli::parse_command_line(argc, argv);
    if (o.help) {
      fputs(cli::help_text(o.command).c_str(), stdout);
      return 0;
    }
    if (o.version) return cli::run_version(o);
    cli::print_warnings(o.warnings);
    if (o.command == "map") return cli::run_map(o);
    if (o.command == "info") return cli::run_info(o);
    if (o.command == "fit") return cli::run_fit(o);
    if (o.command == "calibrate") return cli::run_calibrate(o);
    return o.command == "render" ? cli::run_render(o) : cli::run_trace(o);
  } catch (const std::exception &e) {
    // Paths and values in a message as the user typed them, on one line.
    fprintf(stderr, "lensbend: %s\n", base::printable(e.what()).c_str());
  }
  return 2;
}
