// The PNG encoder for builds without libpng (Windows: Debian ships zlib for
// MinGW but no libpng). Same contract as the libpng encoder in png_file.cpp.
#pragma once

#include <string>
#include <vector>

namespace files {

// Appends an 8-bit RGB, non-interlaced PNG (filter 0 on every row,
// zlib-deflated) to *out; false with *why on failure.
bool encode_png_zlib(int width, int height, const unsigned char *rgb,
                     std::vector<unsigned char> *out, std::string *why);

}  // namespace files
