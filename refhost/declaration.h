// The shader declaration file, as a renderer reads it:
//
//   declare shader color "quLensBend" (
//       scalar "distortion" default 0,   # comment
//       boolean "enable" default on
//   )
//   version 1
//   apply lens
//   end declare
//
// Parameter types: scalar, integer, boolean, vector, color. Defaults are
// optional (zero when absent); vectors take three numbers, colours three or
// four (alpha 1 when three).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace refhost {

enum class param_type { scalar, integer, boolean, vector, color };

const char *type_name(param_type type);

// A parameter's value as it lies in the block: up to four 32-bit words.
struct param_value {
  uint32_t words[4] = {0, 0, 0, 0};
};

struct declared_param {
  std::string name;
  param_type type;
  param_value default_value;
};

struct declaration {
  std::string shader_name;
  std::string result_type;
  int version = 0;
  std::vector<std::string> apply;  // e.g. "lens"
  std::vector<declared_param> params;

  // The parameter of that name, or null.
  const declared_param *find(const std::string &name) const;
};

// Parses a declaration; a malformed one throws error with the place:
// "<source_name>:<line>:<column>: <what was expected>, found '<token>'".
declaration parse_declaration(const std::string &text, const std::string &source_name);

// Reads and parses the file at path; an unreadable file throws error.
declaration read_declaration(const std::string &path);

}  // namespace refhost
