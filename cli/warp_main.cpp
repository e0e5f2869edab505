// lensbend-warp: the warp command in a program of its own, which lensbend
// runs for `lensbend warp`. OpenImageIO brings some 250 shared libraries,
// whose loading would cost every other command a third of a second; only
// warp pays it. The command line is lensbend's, read again here; lensbend
// has already checked it and printed its warnings.
#include <stdio.h>

#include <exception>
#include <stdexcept>

#include "base/numbers.h"
#include "cli/command_line.h"
#include "cli/commands.h"

int main(int argc, char **argv) {
  try {
    const cli::options o = cli::parse_command_line(argc, argv);
    if (o.command != "warp") throw std::runtime_error("lensbend-warp runs lensbend warp only");
    return cli::run_warp(o);
  } catch (const std::exception &e) {
    fprintf(stderr, "lensbend: %s\n", base::printable(e.what()).c_str());
  }
  return 2;
}
