// Whether a map fits in memory, known before any of it is asked for.
#pragma once

#include <string>

namespace cli {

// Bytes a W x H map needs at its peak: the three float planes, the encoded
// file beside them and OpenEXR's line buffers.
double map_bytes(int width, int height);

// "" when a W x H map fits in `available` bytes (or that is unknown, < 0),
// else the one-line reason.
std::string memory_shortfall(int width, int height, double available);

}  // namespace cli
