// Both PNG encoders, here where the suite runs: libpng's (lensbend on Linux)
// and the zlib one (lensbend.exe: Debian's MinGW has zlib but no libpng).
// Each file must decode, through libpng's reader, to the very pixels given.
#include <gtest/gtest.h>
#include <png.h>

#include <random>
#include <string>
#include <vector>

#include "files/png_file.h"
#include "files/png_zlib.h"

namespace {

// Returns three bytes per pixel with no padding between rows, or an empty vector once a failure is
// recorded. The pictures compared with it are never empty, so a file that does not decode fails
// that comparison too.
std::vector<unsigned char> decoded(const std::vector<unsigned char> &file, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    ADD_FAILURE() << "does not decode: " << image.message;
    return {};
  }
  EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
  EXPECT_EQ(image.height, static_cast<png_uint_32>(height));
  EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB)) << "not 8-bit RGB";
  // The format found in the file is checked above, then replaced by the one wanted. PNG_IMAGE_SIZE
  // and the read both go by this field, so it must be set before the buffer is sized.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << "does not decode: " << image.message;
    return {};
  }
  return pixels;
}

TEST(PngEncoders, BothDecodeToThePixelsGiven) {
  struct image_case {
    const char *name;
    int width, height;
    int kind;  // 0 noise, 1 one colour, 2 gradient
  };
  const image_case cases[] = {
      {"one pixel", 1, 1, 0},
      {"odd noise", 17, 5, 0},
      {"one colour", 64, 36, 1},
      {"gradient", 640, 360, 2},
      {"tall", 1, 2000, 0},
      {"wide", 3001, 1, 0},
      {"noise, many rows", 320, 900, 0},
  };
  std::mt19937 random(8);
  for (const image_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> rgb(static_cast<size_t>(c.width) * c.height * 3);
    // Kind 1 repeats the bytes 5a, 5b, 5c. In the gradient, the last column of 640 has 639 * 255 /
    // 640 = 254, so its channels are 254, 255 and 256, the last wrapping to 0.
    for (size_t i = 0; i < rgb.size(); ++i)
      rgb[i] = c.kind == 0 ? static_cast<unsigned char>(random())
               : c.kind == 1
                   ? static_cast<unsigned char>(0x5a + i % 3)
                   : static_cast<unsigned char>((i / 3 % c.width) * 255 / c.width + i % 3);

    const std::vector<unsigned char> by_libpng = files::png_bytes(c.width, c.height, rgb.data());
    EXPECT_EQ(decoded(by_libpng, c.width, c.height), rgb) << "libpng's encoder";

    std::vector<unsigned char> by_zlib;
    std::string why;
    ASSERT_TRUE(files::encode_png_zlib(c.width, c.height, rgb.data(), &by_zlib, &why)) << why;
    EXPECT_EQ(decoded(by_zlib, c.width, c.height), rgb) << "the zlib encoder";
  }
}

}  // namespace
