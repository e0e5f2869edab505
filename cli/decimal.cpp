#include "decimal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace cli {

std::string shortest_decimal(float value) {
  char text[32];
  // Nine significant digits always read back as the same float; fewer often do.
  for (int digits = 1; digits <= 9; ++digits) {
    snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    const float back = strtof(text, nullptr);
    if (memcmp(&back, &value, sizeof value) == 0) break;
  }
  return text;
}

}  // namespace cli
