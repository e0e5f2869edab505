/*
 * Builds a complete PNG in memory from packed RGB rows. Pixels are first copied into one buffer of
 * filtered scanlines, which zlib deflates in a single call; the signature and the three chunks are
 * then appended to the caller's vector. Both failure returns come before that first append, so a
 * failed call leaves the output as it was.
 */
#include "files/png_zlib.h"

#include <stdint.h>
#include <zlib.h>

#include <vector>

namespace files {
namespace {

// Most significant byte first, as PNG stores integers: 640 becomes 00 00 02 80.
void put_u32(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// One chunk: length, type, data, CRC-32 of type and data.
void put_chunk(std::vector<uint8_t> &out, const char type[4], const std::vector<uint8_t> &data) {
  // The length counts the data alone: 13 for IHDR, though the chunk takes 25 bytes.
  put_u32(out, static_cast<uint32_t>(data.size()));
  // An index, not a pointer, because the inserts below may reallocate the vector.
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  put_u32(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool encode_png_zlib(int width, int height, const unsigned char *rgb,
                     std::vector<unsigned char> *out_bytes, std::string *why) {
  // Raw scanlines, each behind filter type 0 (none).
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> raw;
  // One extra byte per row for the filter type: a 2x2 image takes (6 + 1) * 2 = 14 bytes.
  raw.reserve((row_bytes + 1) * height);
  for (int row = 0; row < height; ++row) {
    raw.push_back(0);
    const uint8_t *start = rgb + row * row_bytes;
    raw.insert(raw.end(), start, start + row_bytes);
  }
  if (raw.size() > 0x7fff0000u) {  // one IDAT chunk holds at most 2^31 - 1 bytes
    *why = "image too large for one PNG data chunk";
    return false;
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  // packed_size goes in as the buffer's capacity and comes back as the compressed length.
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    *why = "zlib could not compress the image";
    return false;
  }
  // Drops the unused tail, which would otherwise be written into IDAT.
  packed.resize(packed_size);

  std::vector<uint8_t> header;
  put_u32(header, static_cast<uint32_t>(width));
  put_u32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filter set 0, no interlace

  static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> &out = *out_bytes;
  out.insert(out.end(), signature, signature + sizeof signature);
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return true;
}

}  // namespace files
