#include "files/png_file.h"

#ifndef QLB_PNG_VIA_ZLIB
#include <png.h>
#endif

#include <limits>
#include <string>

#ifdef QLB_PNG_VIA_ZLIB
#include "files/png_zlib.h"
#endif

namespace files {
namespace {

#ifndef QLB_PNG_VIA_ZLIB
[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
  *static_cast<std::string *>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// libpng's output: appended to the byte buffer. An exception must not pass
// through libpng's C frames; it becomes a libpng error.
void append(png_structp png, png_bytep data, size_t size) {
  auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
  bool appended = true;
  try {
    out->insert(out->end(), data, data + size);
  } catch (...) {
    appended = false;
  }
  if (!appended) png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

// Encodes with libpng into *out; false with *why on failure. No C++ object
// with a destructor lives in this frame across the setjmp.
bool encode(int width, int height, const unsigned char *rgb, std::vector<unsigned char> *out,
            std::string *why) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, why, png_failed, png_warning_ignored);
  if (!png) {
    *why = "cannot start the PNG encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (why->empty()) *why = "PNG encoder failed";
    return false;
  }
  png_set_write_fn(png, out, append, flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int row = 0; row < height; ++row)
    png_write_row(png, rgb + static_cast<size_t>(row) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
#else
bool encode(int width, int height, const unsigned char *rgb, std::vector<unsigned char> *out,
            std::string *why) {
  return encode_png_zlib(width, height, rgb, out, why);
}
#endif

}  // namespace

std::vector<unsigned char> png_bytes(int width, int height, const unsigned char *rgb) {
  // PNG's own limit on either side is 2^31 - 1; the rows must fit in memory.
  if (width <= 0 || height <= 0 || !rgb)
    throw error("a PNG needs at least one pixel, found " + std::to_string(width) + "x" +
                std::to_string(height));
  if (static_cast<size_t>(width) > std::numeric_limits<size_t>::max() / 3 / height)
    throw error("a PNG of " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels is too large");
  std::vector<unsigned char> out;
  std::string why;
  if (!encode(width, height, rgb, &out, &why)) throw error(why);
  return out;
}

void write_png(const output_file &output, int width, int height, const unsigned char *rgb) {
  std::vector<unsigned char> bytes;
  try {
    bytes = png_bytes(width, height, rgb);
  } catch (const error &e) {
    throw error("cannot write '" + output.path() + "': " + e.what());
  }
  output.write(bytes);
}

}  // namespace files
