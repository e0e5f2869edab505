// Running the built lensbend as a user would, and a scratch directory per
// test for its files.
#pragma once

#include <string>
#include <vector>

namespace refhost_test {

struct tool_run {
  int status = -1;  // exit status, -1 when killed by a signal
  std::string out, err;
};

// Runs lensbend with these arguments and stdin_text on standard input.
tool_run run_lensbend(const std::vector<std::string> &args, const std::string &stdin_text = "");

// Runs lensbend with its standard error on a terminal (a pseudo-terminal
// whose output is collected in err), standard output to a file and standard
// input empty.
tool_run run_lensbend_on_terminal(const std::vector<std::string> &args);

// A fresh empty directory, removed with its contents by the destructor.
struct scratch_dir {
  scratch_dir();
  ~scratch_dir();
  std::string path;
  std::string file(const std::string &name) const { return path + "/" + name; }
  void write(const std::string &name, const std::string &text) const;
  std::vector<std::string> entries() const;  // file names, sorted
};

std::string read_file(const std::string &path);

// Number of lines in text (a last line without a newline counts).
int line_count(const std::string &text);

}  // namespace refhost_test
