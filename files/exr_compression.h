// OpenEXR's compressions by the names oiiotool gives them ("zip", "piz",
// "dwaa", ...): one table for every EXR that lensbend writes, whatever
// writes it (OpenEXR itself for maps, OpenImageIO for images, which takes the
// same names in its "compression" attribute). Plain data, without OpenEXR's
// headers, so that the command line reads the option in every build.
#pragma once

#include <string>

namespace files {

// Numbered as the file format numbers them (Imf::Compression); exr_file.h
// hands them to OpenEXR as they are.
enum class exr_compression {
  none = 0,
  rle = 1,
  zips = 2,
  zip = 3,
  piz = 4,
  pxr24 = 5,
  b44 = 6,
  b44a = 7,
  dwaa = 8,
  dwab = 9,
};

// oiiotool's name of it: "zip", "b44a", ...
const char *name_of(exr_compression c);

// Whether the pixels read back as written, bit for bit, for every channel
// type. pxr24 rounds 32-bit floats to 24 bits; b44, b44a, dwaa and dwab are
// lossy on half channels (b44 and b44a store float channels as they are,
// the DWA ones are lossy on them too).
bool is_lossless(exr_compression c);

// The compression of that name; what (an option, an argument) starts the
// error: "--compression: expected none, rle, zips, zip, piz, pxr24, b44,
// b44a, dwaa or dwab, found 'zip2'". Throws files::error.
exr_compression exr_compression_named(const std::string &name, const std::string &what);

// "none, rle, zips, zip or piz" with lossless_only, else every name.
std::string exr_compression_names(bool lossless_only);

// Maps hold positions that a compositor samples with: only a lossless
// compression keeps them. Throws files::error, starting with what, naming
// the compression and why ("--compression pxr24 is not for maps: it rounds
// 32-bit floats to 24 bits (a map's positions must read back exactly: ...)").
void check_map_compression(exr_compression c, const std::string &what);

}  // namespace files
