#include "base/number_text.h"

#include <math.h>
#include <stdlib.h>

#include <charconv>

namespace base {
namespace {

template <class... Format>
std::string chars(Format... format) {
  char text[400];  // %.f of the largest double needs 309 digits
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, format...);
  if (r.ec != std::errc()) return "?";
  return std::string(text, r.ptr);
}

}  // namespace

std::string shortest_text(float value) {
  if (isnan(value)) return "nan";
  if (isinf(value)) return value < 0 ? "-inf" : "inf";
  // The fewest significant digits that read back, and their exponent, then
  // laid out as printf's %g lays out that many digits.
  const std::string scientific = chars(value, std::chars_format::scientific);
  const size_t e = scientific.find('e');
  const bool negative = scientific[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (scientific[i] != '.') digits += scientific[i];
  const int exponent = atoi(scientific.c_str() + e + 1);
  const int count = static_cast<int>(digits.size());
  // Whole numbers below 1e9 written out: the same digits, so the same float.
  const bool whole = exponent >= count && exponent < 9;
  if (!whole && (exponent < -4 || exponent >= count)) return scientific;
  std::string text = negative ? "-" : "";
  if (exponent < 0) {
    text += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else if (exponent + 1 >= count) {
    text += digits + std::string(static_cast<size_t>(exponent + 1 - count), '0');
  } else {
    text += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
            digits.substr(static_cast<size_t>(exponent + 1));
  }
  return text;
}

std::string fixed_text(double value, int decimals) {
  if (isnan(value)) return "nan";
  return chars(value, std::chars_format::fixed, decimals);
}

std::string general_text(double value, int digits) {
  if (isnan(value)) return "nan";
  return chars(value, std::chars_format::general, digits);
}

}  // namespace base
