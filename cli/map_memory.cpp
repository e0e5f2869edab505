#include "cli/map_memory.h"

#include <stdio.h>

#include "base/number_text.h"

namespace cli {

double map_bytes(int width, int height) {
  // 12 bytes of planes, at most as much again for the ZIP-compressed file,
  // and room for the encoder's buffers.
  return 26.0 * width * height;
}

std::string memory_shortfall(int width, int height, double available) {
  const double needed = map_bytes(width, height);
  if (available < 0 || needed <= available) return "";
  return "map: " + std::to_string(width) + "x" + std::to_string(height) + " needs about " +
         base::fixed_text(needed / 1e9, 1) + " GB of memory, " +
         base::fixed_text(available / 1e9, 1) + " GB available";
}

}  // namespace cli
