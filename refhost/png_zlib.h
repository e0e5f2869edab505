// The PNG encoder for builds without libpng (Windows: Debian ships zlib for
// MinGW but no libpng). Same contract as the libpng encoder in png_file.cpp.
#pragma once

#include <stdio.h>

#include <string>

#include "render.h"

namespace refhost {

// Writes the image as an 8-bit RGB, non-interlaced PNG (filter 0 on every
// row, zlib-deflated) into the open file; false with *why on failure.
bool encode(FILE *file, const rgb_image &image, std::string *why);

}  // namespace refhost
