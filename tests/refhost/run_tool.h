// Running the built lensbend as a user would; its files go in scratch
// directories (tests/support).
#pragma once

#include <string>
#include <vector>

#include "tests/support/files.h"

namespace refhost_test {

using test_support::line_count;
using test_support::read_file;
using test_support::scratch_dir;

struct tool_run {
  int status = -1;  // exit status, -1 when killed by a signal
  std::string out, err;
};

// Runs lensbend (no shell between) with these arguments and stdin_text on
// standard input. Standard output goes to stdout_path when one is given (a
// device such as /dev/full; out is then left empty; "-": standard output
// closed), else it is collected in out. The one runner of every test that runs the tool.
tool_run run_lensbend(const std::vector<std::string> &args, const std::string &stdin_text = "",
                      const std::string &stdout_path = "");

// Runs lensbend with its standard error on a terminal (a pseudo-terminal
// whose output is collected in err), standard output to a file and standard
// input empty.
tool_run run_lensbend_on_terminal(const std::vector<std::string> &args);

}  // namespace refhost_test
