// The lensbend command line: `lensbend COMMAND [options]`.
#pragma once

#include <string>

#include "setup.h"

namespace cli {

struct options {
  std::string command;  // "render" or "trace"; empty with --help alone
  bool help = false;
  bool version = false;  // --version without a command

  // The module, declaration, camera, parameters and threads of the session.
  refhost::session_description session;

  int samples = 1;
  std::string output = "lensbend.png";
  std::string input;  // empty: standard input
};

// Throws refhost::error naming the bad option or value.
options parse_command_line(int argc, const char *const *argv);

// The help of a command ("" for the overview), every option with its default.
std::string help_text(const std::string &command);

}  // namespace cli
