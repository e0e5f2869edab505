// The lensbend command line: `lensbend render|trace [options]`.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace refhost {

struct options {
  std::string command;  // "render" or "trace"; empty with --help alone
  bool help = false;

  std::string module_path;       // empty: quLensBend.so beside the executable
  std::string declaration_path;  // empty: the shipped quLensBend.mi
  std::vector<std::pair<std::string, std::string>> params;  // name, value, in order
  bool split = false;

  float focal = 35, aperture = 36;
  bool aspect_given = false;
  float aspect = 0;
  float x_offset = 0, y_offset = 0;
  float rotate_degrees = 0;
  int threads = 0;  // 0: every core

  int width = 1920, height = 1080, samples = 1;
  std::string output = "lensbend.png";
  std::string input;  // empty: standard input
};

// Throws error naming the bad option or value.
options parse_command_line(int argc, const char *const *argv);

// The help of a command ("" for the overview), every option with its default.
std::string help_text(const std::string &command);

}  // namespace refhost
