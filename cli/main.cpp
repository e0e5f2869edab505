// lensbend: the shader's tools on one command line. render and trace load
// the shader as a renderer does, through the reference host; map and info
// work from the lens library (the lens's ST-maps, its report).
#include <stdio.h>

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "base/file_name.h"
#include "base/numbers.h"
#include "base/warning.h"
#include "cli/command_line.h"
#include "cli/commands.h"

namespace {

// Warnings from below the commands (threads that could not be started), as
// the commands' own.
void print_warning(const std::string &message) { cli::print_warnings({message}); }

int run(int argc, char **argv) {
  base::set_warning_sink(print_warning);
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
    return o.command == "render" ? cli::run_render(o) : cli::run_trace(o);
  } catch (const std::bad_alloc &) {
    fputs("lensbend: not enough memory for this run\n", stderr);
  } catch (const std::exception &e) {
    // Paths and values in a message as the user typed them, on one line.
    fprintf(stderr, "lensbend: %s\n", base::printable(e.what()).c_str());
  }
  return 2;
}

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
  return run(argc, argv.data());
}
#else
int main(int argc, char **argv) { return run(argc, argv); }
#endif
