// png_rgb FILE: decodes a PNG with libpng and writes "WIDTHxHEIGHT\n" and
// then its pixels as 8-bit RGB to standard output, so that two PNGs written
// by different encoders can be compared pixel for pixel with cmp. Exit
// status 1, with libpng's message, on a file that does not decode (a bad
// CRC among them).
#include <png.h>
#include <stdio.h>

#include <vector>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: png_rgb FILE\n");
    return 2;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, argv[1])) {
    fprintf(stderr, "png_rgb: %s: %s\n", argv[1], png.message);
    return 1;
  }
  png.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    fprintf(stderr, "png_rgb: %s: %s\n", argv[1], png.message);
    return 1;
  }
  printf("%ux%u\n", png.width, png.height);
  fwrite(pixels.data(), 1, pixels.size(), stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}
