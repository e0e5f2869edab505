#include "cli/map_memory.h"

#include <stdio.h>

namespace cli {

double map_bytes(int width, int height) {
  // 12 bytes of planes, at most as much again for the ZIP-compressed file,
  // and room for the encoder's buffers.
  return 26.0 * width * height;
}

std::string memory_shortfall(int width, int height, double available) {
  const double needed = map_bytes(width, height);
  if (available < 0 || needed <= available) return "";
  char text[160];
  snprintf(text, sizeof text, "map: %dx%d needs about %.1f GB of memory, %.1f GB available", width,
           height, needed / 1e9, available / 1e9);
  return text;
}

}  // namespace cli
