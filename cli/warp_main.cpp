// lensbend-warp: the warp command in a program of its own, which lensbend
// runs for `lensbend warp`. OpenImageIO brings some 250 shared libraries,
// whose loading would cost every other command a third of a second; only
// warp pays it. The command line is lensbend's, read again here; lensbend
// has already checked it and printed its warnings.
#include "base/error.h"
#include "cli/commands.h"
#include "cli/program.h"

namespace {

int dispatch(const cli::options &o, int, char **) {
  if (o.command != "warp") throw base::error("lensbend-warp runs lensbend warp only");
  return cli::run_warp(o);
}

}  // namespace

int main(int argc, char **argv) {
  return cli::run_program(argc, argv, dispatch, /* shown by lensbend */ false);
}
