#include "files/exr_file.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <set>

#include "base/parallel.h"

namespace files {
namespace {

// OpenEXR's output stream on a growing byte buffer. The line offset table is
// written last by seeking back, so a write may land before the end.
class memory_stream : public Imf::OStream {
 public:
  memory_stream() : Imf::OStream("<memory>") {}
  void write(const char c[], int n) override {
    const size_t end = position_ + static_cast<size_t>(n);
    if (end > bytes.size()) bytes.resize(end);
    memcpy(bytes.data() + position_, c, static_cast<size_t>(n));
    position_ = end;
  }
  uint64_t tellp() override { return position_; }
  void seekp(uint64_t position) override { position_ = static_cast<size_t>(position); }

  std::vector<unsigned char> bytes;

 private:
  size_t position_ = 0;
};

static_assert(Imf::NO_COMPRESSION == 0 && Imf::RLE_COMPRESSION == 1 && Imf::ZIPS_COMPRESSION == 2 &&
                  Imf::ZIP_COMPRESSION == 3 && Imf::PIZ_COMPRESSION == 4 &&
                  Imf::PXR24_COMPRESSION == 5 && Imf::B44_COMPRESSION == 6 &&
                  Imf::B44A_COMPRESSION == 7 && Imf::DWAA_COMPRESSION == 8 &&
                  Imf::DWAB_COMPRESSION == 9,
              "exr_compression numbers its values as the file format does");

// The pool is the process's: grown once to what is asked, never shrunk
// under another writer.
int pool_threads(int asked) {
  static std::mutex pool;
  const int threads = base::thread_count(asked);
  std::lock_guard<std::mutex> lock(pool);
  if (Imf::globalThreadCount() >= threads) return threads;
  try {
    Imf::setGlobalThreadCount(threads);
    return threads;
  } catch (const std::exception &e) {
    // The system refuses threads: the encoder compresses on the calling
    // thread, as the other work runs on the threads there are.
    base::warn_threads_refused("could not start the EXR encoder's " + std::to_string(threads) +
                               " threads (" + e.what() + "): it compresses on the calling thread");
  }
  try {
    Imf::setGlobalThreadCount(0);
  } catch (const std::exception &) {
  }
  return 0;
}

Imf::Header header_of(const exr_image &image) {
  if (image.width <= 0 || image.height <= 0)
    throw error("an EXR needs at least one pixel, found " + std::to_string(image.width) + "x" +
                std::to_string(image.height));
  if (static_cast<size_t>(image.width) >
      std::numeric_limits<size_t>::max() / sizeof(float) / image.height)
    throw error("an EXR of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                " pixels is too large");
  if (image.channels.empty()) throw error("an EXR needs at least one channel");
  Imf::Header header(image.width, image.height);
  header.compression() = imf_compression(image.compression);
  std::set<std::string> names;
  for (const exr_channel &c : image.channels) {
    if (c.name.empty() || !c.pixels)
      throw error("EXR channel '" + c.name + "' has no name or no pixels");
    if (!names.insert(c.name).second) throw error("EXR channel '" + c.name + "' given twice");
    header.channels().insert(c.name, Imf::Channel(Imf::FLOAT));
  }
  auto add = [&header](const std::string &name, const Imf::Attribute &value) {
    if (name.empty()) throw error("an EXR attribute needs a name");
    if (header.find(name) != header.end())
      throw error("EXR attribute '" + name + "' is given twice or is the header's own");
    header.insert(name, value);
  };
  for (const auto &[name, value] : image.strings) add(name, Imf::StringAttribute(value));
  for (const auto &[name, value] : image.floats) add(name, Imf::FloatAttribute(value));
  return header;
}

}  // namespace

std::vector<unsigned char> exr_bytes(const exr_image &image) {
  const Imf::Header header = header_of(image);
  memory_stream stream;
  // Room for the pixels as they are, which no compression exceeds by much:
  // the buffer then seldom moves while it grows.
  stream.bytes.reserve(static_cast<size_t>(image.width) * image.height * sizeof(float) *
                           image.channels.size() +
                       (1 << 16));
  try {
    Imf::FrameBuffer frame;
    const size_t row = static_cast<size_t>(image.width) * sizeof(float);
    for (const exr_channel &c : image.channels)
      frame.insert(c.name,
                   Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(const_cast<float *>(c.pixels)),
                              sizeof(float), row));
    // The offset table is written when the file object goes: before the
    // bytes are taken.
    const int threads = pool_threads(image.threads);
    Imf::OutputFile file(stream, header, threads);
    file.setFrameBuffer(frame);
    if (!image.rows_done) {
      file.writePixels(image.height);
    } else {
      // In bands of many line blocks, so that the pool still has one for
      // every thread; the file's bytes are the same however the rows are
      // handed over.
      const int band = std::max(256, 64 * threads);
      for (int y = 0; y < image.height; y += band) {
        const int rows = std::min(band, image.height - y);
        file.writePixels(rows);
        image.rows_done->fetch_add(rows, std::memory_order_relaxed);
      }
    }
  } catch (const std::exception &e) {
    throw error(std::string("EXR encoder: ") + e.what());
  }
  return std::move(stream.bytes);
}

void write_exr(const output_file &output, const exr_image &image) {
  std::vector<unsigned char> bytes;
  try {
    bytes = exr_bytes(image);
  } catch (const error &e) {
    throw error("cannot write '" + output.path() + "': " + e.what());
  }
  output.write(bytes);
}

}  // namespace files
