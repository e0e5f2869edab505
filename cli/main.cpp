// lensbend: the shader's tools on one command line. render and trace load
// the shader as a renderer does, through the reference host; map and info
// work from the lens library (the lens's ST-maps, its report).
#include <stdio.h>

#include <exception>
#include <string>
#include <vector>

#include "base/file_name.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/program.h"

namespace {

int dispatch(const cli::options &o, int argc, char **argv) {
  if (o.command == "map") return cli::run_map(o);
  if (o.command == "info") return cli::run_info(o);
  if (o.command == "fit") return cli::run_fit(o);
  if (o.command == "calibrate") return cli::run_calibrate(o);
  if (o.command == "warp") return cli::launch_warp(argc, argv);
  return o.command == "render" ? cli::run_render(o) : cli::run_trace(o);
}

int lensbend(int argc, char **argv) { return cli::run_program(argc, argv, dispatch); }

}  // namespace

#ifdef _WIN32
// The arguments as the system holds them, in UTF-16, made UTF-8 once: file
// names in any script reach the tools whole (the ANSI code page of a narrow
// main would turn most letters into '?').
int wmain(int argc, wchar_t **wide_argv) {
  std::vector<std::string> args;
  std::vector<char *> argv;
  try {
    for (int i = 0; i < argc; ++i) args.push_back(base::utf8_from_wide(wide_argv[i]));
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
  } catch (const std::exception &) {
    fputs("lensbend: not enough memory for this run\n", stderr);
    return 2;
  }
  return lensbend(argc, argv.data());
}
#else
int main(int argc, char **argv) { return lensbend(argc, argv); }
#endif
