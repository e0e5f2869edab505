#include "plates/plate_file.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>

#include "base/error.h"
#include "base/numbers.h"

namespace plates {
namespace {

using base::error;

// OpenImageIO's messages may span lines; ours are one.
std::string one_line(std::string text) {
  for (char &c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "unknown error" : text;
}

std::string quoted(const std::string &path) { return "'" + path + "'"; }

// A DPX header's offsets and sizes against the file's own size. OpenImageIO
// trusts them: a header that claims a gigabyte of user data in a file of a
// few kilobytes makes it allocate that much before it reads a byte of it. A
// file that is no DPX is left to OpenImageIO.
void check_dpx_header(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return;
  unsigned char h[36];
  const bool whole = fread(h, 1, sizeof h, f) == sizeof h && fseek(f, 0, SEEK_END) == 0;
  const long size = whole ? ftell(f) : -1;
  fclose(f);
  if (size < 0) return;
  const bool big = memcmp(h, "SDPX", 4) == 0;
  if (!big && memcmp(h, "XPDS", 4) != 0) return;
  const auto field = [&](int at) {
    const unsigned char *b = h + at;
    return big ? uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]
               : uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
  };
  const uint64_t file_size = static_cast<uint64_t>(size);
  const struct {
    int at;
    const char *before, *after;
  } fields[] = {{4, "image data at byte ", ""},
                {24, "a generic header of ", " bytes"},
                {28, "an industry header of ", " bytes"},
                {32, "user data of ", " bytes"}};
  for (const auto &c : fields) {
    const uint64_t claimed = field(c.at);
    // An unset DPX field is all ones.
    if (claimed == 0xffffffffu || claimed <= file_size) continue;
    throw error(quoted(path) + ": truncated or corrupt DPX: its header claims " + c.before +
                std::to_string(claimed) + c.after + ", beyond the file's " +
                std::to_string(file_size) + " bytes");
  }
}

// An OpenEXR header's attributes against the file's size, for the same
// reason: OpenEXR allocates the size an attribute claims before it reads
// it, so a 600-byte file naming a 2 GB string takes 2 GB. Only the first
// header is walked (a multi-part file is refused later). A file that is no
// EXR is left to OpenImageIO.
void check_exr_header(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return;
  std::string failure;
  unsigned char magic[8];
  long file_size = -1;
  if (fread(magic, 1, sizeof magic, f) == sizeof magic && magic[0] == 0x76 && magic[1] == 0x2f &&
      magic[2] == 0x31 && magic[3] == 0x01 && fseek(f, 0, SEEK_END) == 0 &&
      (file_size = ftell(f)) >= 0 && fseek(f, 8, SEEK_SET) == 0) {
    // name\0 type\0 size (32-bit little-endian) value, until an empty name.
    for (;;) {
      std::string name, type;
      int c;
      while ((c = fgetc(f)) > 0 && name.size() < 256) name += static_cast<char>(c);
      if (c <= 0 && name.empty()) break;  // the header's end, or the file's
      while ((c = fgetc(f)) > 0 && type.size() < 256) type += static_cast<char>(c);
      unsigned char b[4];
      if (c != 0 || fread(b, 1, 4, f) != 4) break;  // OpenImageIO says what is wrong
      const int32_t size = static_cast<int32_t>(uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 |
                                                uint32_t{b[1]} << 8 | b[0]);
      const long at = ftell(f);
      if (size < 0 || at < 0 || size > file_size - at) {
        failure = "its attribute '" + base::printable(name) + "' claims " + std::to_string(size) +
                  " bytes, beyond the file's " + std::to_string(file_size) + " bytes";
        break;
      }
      if (fseek(f, size, SEEK_CUR) != 0) break;
    }
  }
  fclose(f);
  if (!failure.empty()) throw error(quoted(path) + ": truncated or corrupt OpenEXR: " + failure);
}

std::unique_ptr<OIIO::ImageInput> open_input(const std::string &path) {
  // A name that is no file gets the system's reason, not a guess at a format.
  if (!OIIO::Filesystem::exists(path)) throw error(quoted(path) + ": no such file");
  if (OIIO::Filesystem::is_directory(path)) throw error(quoted(path) + ": is a directory");
  check_dpx_header(path);
  check_exr_header(path);
  auto in = OIIO::ImageInput::open(path);
  if (!in) throw error(quoted(path) + ": cannot be read: " + one_line(OIIO::geterror()));
  return in;
}

// One type for a buffer of all channels: the file's, or float where they
// differ (every type OpenImageIO reads converts to float without loss
// beyond 24-bit integers, which plates do not carry).
OIIO::TypeDesc buffer_type(const OIIO::ImageSpec &spec) {
  for (const OIIO::TypeDesc &t : spec.channelformats)
    if (t != spec.channelformats.front()) return OIIO::TypeDesc::FLOAT;
  return spec.channelformats.empty() ? spec.format : spec.channelformats.front();
}

}  // namespace

plate_header read_header(const std::string &path) {
  auto in = open_input(path);
  plate_header h;
  h.image = in->spec();
  if (h.image.deep) throw error(quoted(path) + ": deep images cannot be warped");
  if (h.image.depth > 1) throw error(quoted(path) + ": volume images cannot be warped");
  h.subimages = in->seek_subimage(1, 0) ? 2 : 1;
  if (h.subimages > 1)
    throw error(quoted(path) +
                ": has several subimages (parts); warp takes images of one part, every channel in "
                "it");
  in->close();
  return h;
}

OIIO::ImageBuf read_plate(const std::string &path, const plate_header &header, int pad,
                          int threads) {
  auto in = open_input(path);
  const OIIO::ImageSpec &file = in->spec();
  if (file.width != header.image.width || file.height != header.image.height ||
      file.nchannels != header.image.nchannels)
    throw error(quoted(path) + ": changed while it was read");
  OIIO::ImageSpec spec = file;
  const OIIO::TypeDesc type = buffer_type(file);
  spec.set_format(type);
  spec.channelformats.clear();
  spec.x -= pad;
  spec.y -= pad;
  spec.width += 2 * pad;
  spec.height += 2 * pad;
  OIIO::ImageBuf buf(spec, OIIO::InitializePixels::No);
  in->threads(threads);
  const OIIO::stride_t px = buf.pixel_stride(), row = buf.scanline_stride();
  char *origin = static_cast<char *>(buf.pixeladdr(file.x, file.y));
  if (!in->read_image(0, 0, 0, file.nchannels, type, origin, px, row))
    throw error(quoted(path) + ": cannot be read: " + one_line(in->geterror()));
  in->close();
  if (pad > 0) {
    // An edge of the data window at or beyond the frame's edge is the plate's
    // own edge, continued; one inside the frame (a render's bounding box)
    // has black beyond it, as the file means.
    const bool left = file.x <= file.full_x,
               right = file.x + file.width >= file.full_x + file.full_width,
               top = file.y <= file.full_y,
               bottom = file.y + file.height >= file.full_y + file.full_height;
    const size_t pixel = static_cast<size_t>(px);
    char *first_row = static_cast<char *>(buf.pixeladdr(spec.x, file.y));
    for (int j = 0; j < file.height; ++j) {
      char *line = first_row + j * row;
      const char *first = line + pad * px, *last = line + (pad + file.width - 1) * px;
      for (int i = 0; i < pad; ++i) {
        char *before = line + i * px, *after = line + (pad + file.width + i) * px;
        left ? memcpy(before, first, pixel) : memset(before, 0, pixel);
        right ? memcpy(after, last, pixel) : memset(after, 0, pixel);
      }
    }
    const size_t line = static_cast<size_t>(row);
    char *last_row = first_row + (file.height - 1) * row;
    for (int j = 1; j <= pad; ++j) {
      top ? memcpy(first_row - j * row, first_row, line) : memset(first_row - j * row, 0, line);
      bottom ? memcpy(last_row + j * row, last_row, line) : memset(last_row + j * row, 0, line);
    }
  }
  // Frame coordinates: the display window's corner is 0,0, wherever the file
  // puts it (written_spec puts it back).
  buf.set_origin(spec.x - file.full_x, spec.y - file.full_y);
  buf.set_full(0, file.full_width, 0, file.full_height, 0, 1);
  return buf;
}

plate_output::plate_output(const std::string &path, const OIIO::ImageSpec &written) : file_(path) {
  auto out = OIIO::ImageOutput::create(path);
  if (!out)
    throw error("-o " + quoted(path) +
                ": no image format of that name (OpenImageIO writes .exr, .dpx, .tif, .png, "
                ".jpg, ...)");
  format_ = out->format_name();
  data_window_ = out->supports("displaywindow") && out->supports("negativeorigin");
  proxy_ = out->supports("ioproxy");
  const int n = written.nchannels;
  if (n > 4 && !out->supports("nchannels"))
    throw error("-o " + quoted(path) + ": " + format_ +
                " holds at most 4 channels, the image has " + std::to_string(n));
  if ((written.alpha_channel >= 0 || n == 2 || n == 4) && !out->supports("alpha"))
    throw error("-o " + quoted(path) + ": " + format_ + " holds no alpha channel, the image has " +
                std::to_string(n) + " channels");
}

void plate_output::write(const OIIO::ImageBuf &image, const OIIO::ImageSpec &spec) const {
  std::vector<unsigned char> bytes;
  OIIO::Filesystem::IOVecOutput memory(bytes);
  // Formats that cannot encode to memory are written to a private file,
  // then through the one writer like the rest.
  std::string scratch;
  if (!proxy_)
    scratch = OIIO::Filesystem::temp_directory_path() + "/" +
              OIIO::Filesystem::unique_path("lensbend-%%%%-%%%%-%%%%") +
              OIIO::Filesystem::extension(path());
  auto fail = [&](const std::string &why) {
    if (!scratch.empty()) OIIO::Filesystem::remove(scratch);
    throw error("cannot write " + quoted(path()) + ": " + one_line(why));
  };
  const std::string target = scratch.empty() ? path() : scratch;
  auto out = OIIO::ImageOutput::create(target, scratch.empty() ? &memory : nullptr);
  if (!out) fail(OIIO::geterror());
  OIIO::ImageSpec written = spec;
  if (!out->supports("tiles")) written.tile_width = written.tile_height = 0;
  if (!out->open(target, written)) fail(out->geterror());
  if (!out->write_image(image.spec().format, image.localpixels(), image.pixel_stride(),
                        image.scanline_stride()))
    fail(out->geterror());
  if (!out->close()) fail(out->geterror());
  out.reset();
  if (!scratch.empty()) {
    const uint64_t size = OIIO::Filesystem::file_size(scratch);
    bytes.resize(static_cast<size_t>(size));
    if (OIIO::Filesystem::read_bytes(scratch, bytes.data(), bytes.size()) != bytes.size())
      fail("the encoded image could not be read back");
    OIIO::Filesystem::remove(scratch);
  }
  try {
    file_.write(bytes);
  } catch (const files::error &e) {
    throw error(e.what());
  }
}

OIIO::TypeDesc data_type(const std::string &name) {
  static const struct {
    const char *name;
    OIIO::TypeDesc type;
  } types[] = {{"uint8", OIIO::TypeDesc::UINT8},   {"sint8", OIIO::TypeDesc::INT8},
               {"uint16", OIIO::TypeDesc::UINT16}, {"sint16", OIIO::TypeDesc::INT16},
               {"uint32", OIIO::TypeDesc::UINT32}, {"sint32", OIIO::TypeDesc::INT32},
               {"half", OIIO::TypeDesc::HALF},     {"float", OIIO::TypeDesc::FLOAT},
               {"double", OIIO::TypeDesc::DOUBLE}};
  for (const auto &t : types)
    if (name == t.name) return t.type;
  throw error(
      "-d: expected uint8, sint8, uint16, sint16, uint32, sint32, half, float or double, "
      "found '" +
      name + "'");
}

}  // namespace plates
