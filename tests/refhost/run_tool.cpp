#include "run_tool.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace refhost_test {
namespace {

std::string quoted(const std::string &arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

scratch_dir::scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lensbend-test-XXXXXX").string();
  path = mkdtemp(&pattern[0]);
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void scratch_dir::write(const std::string &name, const std::string &text) const {
  std::ofstream(file(name), std::ios::binary) << text;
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
  return lines + (!text.empty() && text.back() != '\n');
}

tool_run run_lensbend(const std::vector<std::string> &args, const std::string &stdin_text) {
  scratch_dir io;
  io.write("stdin", stdin_text);
  std::string command = quoted(QLB_LENSBEND);
  for (const std::string &a : args) command += " " + quoted(a);
  command += " <" + quoted(io.file("stdin")) + " >" + quoted(io.file("stdout")) + " 2>" +
             quoted(io.file("stderr"));
  const int raw = system(command.c_str());
  tool_run run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(io.file("stdout"));
  run.err = read_file(io.file("stderr"));
  return run;
}

}  // namespace refhost_test
