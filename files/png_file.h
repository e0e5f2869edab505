// 8-bit RGB PNG: the whole file encoded in memory, then written through the
// output writer (output_file.h).
#pragma once

#include <vector>

#include "files/output_file.h"

namespace files {

// rgb: width * height * 3 bytes, rows top to bottom. Throws error.
std::vector<unsigned char> png_bytes(int width, int height, const unsigned char *rgb);

// Encodes and writes; errors name the output's path. Throws error.
void write_png(const output_file &output, int width, int height, const unsigned char *rgb);

}  // namespace files
