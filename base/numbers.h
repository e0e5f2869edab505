// Numbers as the user writes them, on the command line and in input files:
// the whole token must be the number, nothing before or after it.
#pragma once

#include <stdint.h>

#include <string>

namespace base {

// Decimal or C99 hexadecimal float (0x1.99999ap-4), finite, in float range.
// Throws error naming `what` and the token otherwise.
float parse_float(const std::string &token, const std::string &what);

// Decimal integer within [low, high].
int64_t parse_integer(const std::string &token, const std::string &what, int64_t low, int64_t high);

// Text from the user as a message shows it: on one line, with control bytes
// (but tabs) written \xNN, so that a terminal shows it and does not obey it.
std::string printable(const std::string &text);

// on/off, true/false, 1/0.
bool parse_boolean(const std::string &token, const std::string &what);

}  // namespace base
