/*
 * Writes an image as a PNG in two stages: the constructor creates an empty temporary file beside
 * the target, and the commit encodes into it and renames it. An error before the rename leaves an
 * existing target untouched, and the destructor removes the temporary file. The encoder is either
 * the libpng one here or the one declared in png_zlib.h, chosen by a build macro.
 */
#include "png_file.h"

#include <errno.h>
#ifndef QLB_PNG_VIA_ZLIB
#include <png.h>
#endif
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "error.h"
#ifdef QLB_PNG_VIA_ZLIB
#include "png_zlib.h"
#endif

namespace refhost {
namespace {

// Keeps the target's directory, so the later rename stays within it. "out/a.png" becomes
// "out/.a.png.tmp", a number from the clock, "-" and a counter; the counter tells apart names made
// in one process at the same clock reading.
std::string temporary_name(const std::string &target) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path path(target);
  std::filesystem::path name = "." + path.filename().string() + ".tmp" +
                               std::to_string(std::filesystem::file_time_type::clock::now()
                                                  .time_since_epoch()
                                                  .count() %
                                              1000000007) +
                               "-" + std::to_string(counter++);
  return (path.parent_path() / name).string();
}

#ifndef QLB_PNG_VIA_ZLIB
// libpng requires that an error handler does not return. This one stores the message in the
// caller's string and jumps back to the setjmp in encode.
[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
  *static_cast<std::string *>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// Encodes with libpng into the open file; false with *why on failure. No
// C++ object with a destructor lives across the setjmp.
bool encode(FILE *file, const rgb_image &image, std::string *why) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, why, png_failed,
                                            png_warning_ignored);
  if (!png) {
    *why = "cannot start the PNG encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Reached a second time, with a nonzero setjmp result, when a later libpng call fails; both
  // structures are then freed here.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (why->empty()) *why = "PNG encoder failed";
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int row = 0; row < image.height; ++row)
    png_write_row(png, &image.pixels[static_cast<size_t>(row) * image.width * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
#endif

}  // namespace

pending_file::pending_file(const std::string &target)
    : target_(target), temporary_(temporary_name(target)) {
  if (target.empty()) throw error("output path is empty");
  std::error_code ec;
  // A directory needs its own check: a temporary file beside it could be created without trouble,
  // and only the rename after rendering would fail.
  if (std::filesystem::is_directory(target, ec))
    throw error("cannot write '" + target + "': it is a directory");
  FILE *file = fopen(temporary_.c_str(), "wb");
  if (!file) throw error("cannot write '" + target + "': " + strerror(errno));
  fclose(file);
}

pending_file::~pending_file() {
  if (!committed_) remove(temporary_.c_str());
}

void pending_file::commit_png(const rgb_image &image) {
  FILE *file = fopen(temporary_.c_str(), "wb");
  if (!file) throw error("cannot write '" + target_ + "': " + strerror(errno));
  std::string why;
  const bool encoded = encode(file, image, &why);
  // Buffered data may fail to reach the disk only now, so a successful encode is not enough. errno
  // is saved before fclose can change it.
  const bool flushed = fflush(file) == 0 && !ferror(file);
  const int flush_errno = errno;
  const bool closed = fclose(file) == 0;
  if (!encoded) throw error("cannot write '" + target_ + "': " + why);
  if (!flushed || !closed) throw error("cannot write '" + target_ + "': " + strerror(flush_errno));
  std::error_code ec;
  std::filesystem::rename(temporary_, target_, ec);
  if (ec) throw error("cannot write '" + target_ + "': " + ec.message());
  // Set only after the rename has succeeded, so that the destructor still removes the file after a
  // failure.
  committed_ = true;
}

}  // namespace refhost
