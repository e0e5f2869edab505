#include "cli/decimal.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace cli {
namespace {

bool reads_back(const char *text, float value) {
  const float back = strtof(text, nullptr);
  return memcmp(&back, &value, sizeof value) == 0;
}

}  // namespace

std::string shortest_decimal(float value) {
  char text[32];
  // Nine significant digits always read back as the same float; fewer often do.
  int digits = 1;
  for (; digits < 9; ++digits) {
    snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (reads_back(text, value)) break;
  }
  snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
  // Whole numbers below 1e9 written out (65412850, not 6.541285e+07): the
  // same digits, so the same float.
  const double shown = strtod(text, nullptr);
  if (strchr(text, 'e') && fabs(shown) >= 1 && fabs(shown) < 1e9)
    snprintf(text, sizeof text, "%.0f", shown);
  return text;
}

}  // namespace cli
