/*
 * Parses whole tokens strictly, on top of the C conversion functions. Each parser converts first,
 * then checks where the conversion stopped and what it reported, and sends every rejection through
 * one function that throws with the token made printable.
 */
#include "base/numbers.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/error.h"

namespace base {
namespace {

// strtof and strtoll skip leading white space and accept a partial token;
// both are refused here.
bool starts_cleanly(const std::string &token) {
  return !token.empty() && !isspace(static_cast<unsigned char>(token[0]));
}

// Never returns, so the parsers can go on as if the check had passed, and parse_boolean needs no
// value after its last line.
[[noreturn]] void refuse(const std::string &what, const std::string &token, const char *expected) {
  throw error(what + ": expected " + expected + ", found '" + printable(token) + "'");
}

}  // namespace

std::string printable(const std::string &text) {
  std::string shown;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

float parse_float(const std::string &token, const std::string &what) {
  if (!starts_cleanly(token)) refuse(what, token, "a number");
  char *end = nullptr;
  // strtof sets errno on a range error but does not clear it on success, so an old ERANGE would
  // mislead the check below.
  errno = 0;
  const float value = strtof(token.c_str(), &end);
  // Compared with the string's full size, so a token with a NUL byte inside is refused too: the
  // conversion stops at the NUL.
  if (end != token.c_str() + token.size()) refuse(what, token, "a number");
  if (isnan(value)) refuse(what, token, "a number, not NaN");
  if (isinf(value)) {
    // Tells "1e999", which overflowed, from a spelled-out "inf", which converts without a range
    // error.
    if (errno == ERANGE) refuse(what, token, "a number within float range");
    refuse(what, token, "a finite number");
  }
  // ERANGE with a finite value is an underflow to a subnormal or zero: a
  // value the user may well mean, kept as rounded.
  return value;
}

int64_t parse_integer(const std::string &token, const std::string &what, int64_t low,
                      int64_t high) {
  if (!starts_cleanly(token)) refuse(what, token, "an integer");
  char *end = nullptr;
  errno = 0;
  // Base 10 is fixed: "010" is ten, and "0x10" stops at the x and is refused.
  const long long value = strtoll(token.c_str(), &end, 10);
  if (end != token.c_str() + token.size()) refuse(what, token, "an integer");
  // On overflow strtoll returns the nearest limit, which could lie within [low, high]; only errno
  // shows it.
  if (errno == ERANGE || value < low || value > high)
    refuse(what, token,
           ("an integer from " + std::to_string(low) + " to " + std::to_string(high)).c_str());
  return value;
}

bool parse_boolean(const std::string &token, const std::string &what) {
  if (token == "on" || token == "true" || token == "1") return true;
  if (token == "off" || token == "false" || token == "0") return false;
  refuse(what, token, "on, off, true, false, 1 or 0");
}

}  // namespace base
