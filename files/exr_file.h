// Float planes as an OpenEXR file: the whole file encoded in memory, then
// written through the output writer (output_file.h). 32-bit FLOAT channels
// (never HALF), one scan-line part whose data window is its display window,
// (0, 0) to (width - 1, height - 1), header attributes from the caller.
#pragma once

#include <ImfCompression.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "files/exr_compression.h"
#include "files/output_file.h"

namespace files {

// OpenEXR's own value of a compression (the numbers are the file format's).
inline Imf::Compression imf_compression(exr_compression c) {
  return static_cast<Imf::Compression>(static_cast<int>(c));
}

// One channel: width * height floats, rows top to bottom (OpenEXR's y grows
// downwards), read in place.
struct exr_channel {
  std::string name;
  const float *pixels = nullptr;
};

struct exr_image {
  int width = 0, height = 0;
  std::vector<exr_channel> channels;
  // Attributes that say what the file is; names must not be the header's own
  // (channels, compression, dataWindow, ...) nor repeat.
  std::vector<std::pair<std::string, std::string>> strings;
  std::vector<std::pair<std::string, float>> floats;
  exr_compression compression = exr_compression::zip;
  // Threads of OpenEXR's pool that compress; 0: one per hardware thread.
  int threads = 0;
  // Counts up the rows as they are encoded (a progress meter's), or null.
  std::atomic<int> *rows_done = nullptr;
};

// Throws error.
std::vector<unsigned char> exr_bytes(const exr_image &image);

// Encodes and writes; errors name the output's path. Throws error.
void write_exr(const output_file &output, const exr_image &image);

}  // namespace files
