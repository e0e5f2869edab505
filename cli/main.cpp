// lensbend: the shader's tools on one command line. render and trace load
// the shader as a renderer does, through the reference host.
#include <stdio.h>

#include <exception>
#include <string>

#include "command_line.h"
#include "commands.h"

int main(int argc, char **argv) {
  try {
    const cli::options o = cli::parse_command_line(argc, argv);
    if (o.help) {
      fputs(cli::help_text(o.command).c_str(), stdout);
      return 0;
    }
    if (o.version) return cli::run_version(o);
    for (const std::string &w : o.warnings) fprintf(stderr, "lensbend: warning: %s\n", w.c_str());
    return o.command == "render" ? cli::run_render(o) : cli::run_trace(o);
  } catch (const std::exception &e) {
    fprintf(stderr, "lensbend: %s\n", e.what());
  }
  return 2;
}
