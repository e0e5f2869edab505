// The one error our tools report: a message naming what was wrong,
// shown as a single line by the command. Never thrown on the ray path.
#pragma once

#include <stdexcept>
#include <string>

namespace base {

struct error : std::runtime_error {
  explicit error(const std::string &message) : std::runtime_error(message) {}
};

}  // namespace base
