// EXR compressions by oiiotool's names: the one table, every compression
// written and read back by OpenEXR, and the rows counted as they are encoded
// without a byte of the file changing.
#include "files/exr_compression.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "files/exr_file.h"
#include "tests/refhost/run_tool.h"

namespace {

using files::exr_compression;
using refhost_test::read_file;
using refhost_test::scratch_dir;

const exr_compression every_compression[] = {
    exr_compression::none, exr_compression::rle,   exr_compression::zips, exr_compression::zip,
    exr_compression::piz,  exr_compression::pxr24, exr_compression::b44,  exr_compression::b44a,
    exr_compression::dwaa, exr_compression::dwab};

std::string message_of(const std::function<void()> &f) {
  try {
    f();
  } catch (const files::error &e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ExrCompression, NamesAsOiiotoolGivesThem) {
  const char *const names[] = {"none",  "rle", "zips", "zip",  "piz",
                               "pxr24", "b44", "b44a", "dwaa", "dwab"};
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    const exr_compression c = files::exr_compression_named(names[i], "--compression");
    EXPECT_EQ(c, every_compression[i]);
    EXPECT_STREQ(files::name_of(c), names[i]);
    EXPECT_EQ(files::imf_compression(c), static_cast<Imf::Compression>(i));
  }
  EXPECT_EQ(files::exr_compression_names(true), "none, rle, zips, zip or piz");
  for (const auto &[bad, shown] : {std::pair<std::string, std::string>{"", ""},
                                   {"ZIP", "ZIP"},
                                   {"zip ", "zip "},
                                   {"dwaa:45", "dwaa:45"},
                                   {"zlib", "zlib"},
                                   {"b44a\n", "b44a\\x0a"},
                                   {std::string("zip\0s", 5), "zip\\x00s"}})
    EXPECT_EQ(message_of([&] { files::exr_compression_named(bad, "--compression"); }),
              "--compression: expected none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa or "
              "dwab, found '" +
                  shown + "'");
  for (const exr_compression c : every_compression) {
    SCOPED_TRACE(files::name_of(c));
    const std::string refusal = message_of([&] { files::check_map_compression(c, "--x"); });
    if (files::is_lossless(c)) {
      EXPECT_EQ(refusal, "(no error)");
    } else {
      const std::string start = std::string("--x ") + files::name_of(c) + " is not for maps: it ";
      EXPECT_EQ(refusal.compare(0, start.size(), start), 0) << refusal;
      EXPECT_NE(
          refusal.find(" (a map's positions must read back exactly: none, rle, zips, zip or piz)"),
          std::string::npos)
          << refusal;
    }
  }
}

// Map-like values: every bit of the mantissa in use, as s and t are.
std::vector<float> busy_plane(int width, int height, unsigned seed) {
  std::vector<float> p(size_t(width) * height);
  unsigned x = seed;
  for (float &v : p) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<float>(x >> 8) / 16777216.0f * 1.2f - 0.1f;
  }
  return p;
}

std::vector<float> read_plane(const std::string &path, const char *channel, Imf::Compression *c) {
  Imf::InputFile file(path.c_str());
  *c = file.header().compression();
  const Imath::Box2i dw = file.header().dataWindow();
  const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
  std::vector<float> p(size_t(w) * h);
  Imf::FrameBuffer frame;
  frame.insert(channel, Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(p.data()), sizeof(float),
                                   sizeof(float) * w));
  file.setFrameBuffer(frame);
  file.readPixels(dw.min.y, dw.max.y);
  return p;
}

// Every compression is written as asked and read back by OpenEXR; the
// lossless ones give back every bit, the others do what a map's refusal
// says of them.
TEST(ExrCompression, EveryCompressionReadsBackLosslessOnesBitForBit) {
  scratch_dir dir;
  const int W = 97, H = 70;
  const std::vector<float> s = busy_plane(W, H, 1);
  for (const exr_compression c : every_compression) {
    SCOPED_TRACE(files::name_of(c));
    files::exr_image image;
    image.width = W;
    image.height = H;
    image.channels = {{"R", s.data()}};
    image.compression = c;
    const std::string path = dir.file(std::string(files::name_of(c)) + ".exr");
    files::write_exr(files::output_file(path), image);
    Imf::Compression written;
    const std::vector<float> back = read_plane(path, "R", &written);
    EXPECT_EQ(written, files::imf_compression(c));
    const bool same = memcmp(back.data(), s.data(), s.size() * sizeof(float)) == 0;
    if (files::is_lossless(c)) {
      EXPECT_TRUE(same);
    }
    // As the refusals say: pxr24 keeps 24 of a float's 32 bits, DWA moves
    // floats too, b44 and b44a store them as they are.
    const bool float_kept = c == exr_compression::b44 || c == exr_compression::b44a;
    if (!files::is_lossless(c)) {
      EXPECT_EQ(same, float_kept);
    }
  }
}

// The rows are counted as they are encoded, in bands, and the file is the
// one written in one go, byte for byte, for any number of threads.
TEST(ExrCompression, CountingRowsChangesNoByte) {
  const int W = 64, H = 1100;
  const std::vector<float> r = busy_plane(W, H, 2), a = busy_plane(W, H, 3);
  for (const exr_compression c : {exr_compression::zip, exr_compression::piz}) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(std::string(files::name_of(c)) + ", threads " + std::to_string(threads));
      files::exr_image image;
      image.width = W;
      image.height = H;
      image.channels = {{"R", r.data()}, {"A", a.data()}};
      image.compression = c;
      image.threads = threads;
      const std::vector<unsigned char> whole = files::exr_bytes(image);
      std::atomic<int> rows{0};
      image.rows_done = &rows;
      EXPECT_EQ(files::exr_bytes(image), whole);
      EXPECT_EQ(rows.load(), H);
    }
  }
}

}  // namespace
