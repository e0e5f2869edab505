/*
 * Creates, fills, lists and removes temporary directories, and reads files back as text. The
 * constructor fixes path, and the other members work beneath it until the destructor deletes the
 * tree. File streams are binary, so no newline translation alters the bytes.
 */
#include "tests/support/files.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

scratch_dir::scratch_dir() : scratch_dir(std::filesystem::temp_directory_path().string()) {}

scratch_dir::scratch_dir(const std::string &parent) {
  std::string pattern = parent + "/lensbend-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs this writable copy.
  if (!mkdtemp(&pattern[0]))
    throw std::runtime_error("cannot make a scratch directory in '" + parent +
                             "': " + strerror(errno));
  path = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void scratch_dir::write(const std::string &name, const std::string &text) const {
  std::ofstream out(file(name), std::ios::binary);
  out << text;
  // Closing flushes buffered text, so the check below also catches errors that surface only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write '" + file(name) + "'");
}

std::vector<std::string> scratch_dir::entries() const {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int line_count(const std::string &text) {
  int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  // "a\nb" has one newline and an unterminated tail, giving 2; "a\n" gives 1.
  return lines + (!text.empty() && text.back() != '\n');
}

}  // namespace test_support
