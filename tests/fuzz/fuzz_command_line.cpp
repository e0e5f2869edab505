// lensbend's command line under arbitrary arguments (the input split at NUL
// bytes). Bad arguments must come back as base::error with a one-line
// message; what parses must name a known command, or ask for help or the
// version. Anything else escaping the parser is a fault.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command_line.h"

namespace {
void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_command_line: %s: %s\n", what, detail.c_str());
  abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> args = {"lensbend"};
  std::string arg;
  for (size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty() || (size > 0 && data[size - 1] == 0)) args.push_back(arg);
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  try {
    const cli::options o = cli::parse_command_line(static_cast<int>(args.size()), argv.data());
    // A command of the table: the overview names it.
    const bool known =
        !o.command.empty() &&
        cli::help_text("").find("lensbend " + o.command + " [options]") != std::string::npos;
    if (!known && !o.help && !o.version) fail("accepted without a command", o.command);
  } catch (const base::error &e) {
    const std::string message = e.what();
    if (message.empty() || message.find('\n') != std::string::npos)
      fail("not a one-line message", message);
  }
  return 0;
}
