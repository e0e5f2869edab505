// The one error our tools report: a message naming what was wrong,
// shown as a single line by the command. Never thrown on the ray path.
#pragma once

#include <stdexcept>
#include <string>

#include "base/number_text.h"

namespace base {

struct error : std::runtime_error {
  explicit error(const std::string &message) : std::runtime_error(message) {}
};

// A size for people: "3.0 GB", "12 MB", "640 KB".
// In any locale (base/number_text.h): Python's messages carry it too.
inline std::string byte_size(double bytes) {
  if (bytes >= 1e9) return fixed_text(bytes / 1e9, 1) + " GB";
  if (bytes >= 1e6) return fixed_text(bytes / 1e6, 0) + " MB";
  return fixed_text(bytes / 1e3 > 1 ? bytes / 1e3 : 1.0, 0) + " KB";
}

// The error for memory the system would not give (a std::bad_alloc where
// it was asked for): what needed it and about how much, as a check made
// beforehand says it ("map: 16384x16384 needs about 7.0 GB of memory").
inline error out_of_memory(const std::string &what, double bytes) {
  return error(what + " needs about " + byte_size(bytes) +
               " of memory, more than the system would give");
}

}  // namespace base
