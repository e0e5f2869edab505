// Scratch directories and whole files, for tests that run the tools.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// A fresh empty directory, removed with its contents by the destructor.
// Throws std::runtime_error, naming the directory and the reason, when it
// cannot be made: a test then fails there instead of writing elsewhere.
struct scratch_dir {
  scratch_dir();
  explicit scratch_dir(const std::string &parent);
  ~scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  std::string path;
  std::string file(const std::string &name) const { return path + "/" + name; }
  // Throws std::runtime_error when the file cannot be written.
  void write(const std::string &name, const std::string &text) const;
  std::vector<std::string> entries() const;  // file names, sorted
};

// The whole file; empty when it cannot be read.
std::string read_file(const std::string &path);

// Number of lines in text (a last line without a newline counts).
int line_count(const std::string &text);

}  // namespace test_support
