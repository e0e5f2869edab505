// The frame of a lensbend program around its commands (cli/program.cpp).
#pragma once

#include "cli/command_line.h"

namespace cli {

// Runs one parsed command line's command; returns its exit status or throws.
using command_runner = int (*)(const options &o, int argc, char **argv);

// Parses the command line, prints --help, --version and (show_warnings) the
// command line's warnings, runs the command through `dispatch`, and turns
// every error into one line and status 2, a failure of standard output
// included.
int run_program(int argc, char **argv, command_runner dispatch, bool show_warnings = true);

}  // namespace cli
