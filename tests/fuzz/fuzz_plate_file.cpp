// lensbend warp's reading of an image, and the warp behind it, under
// arbitrary bytes: the first byte picks the format the file is named as
// (EXR, TIFF, DPX), the rest is the file. Not PNG or JPEG: OpenImageIO 2.4's
// readers of those leave libpng's and libjpeg's errors by longjmp past their
// own strings, which LeakSanitizer reports as leaks of theirs, not ours. A file that cannot be
// warped must come back as base::error with a one-line message naming the
// file; one that reads must warp to an image of the size the lens says, its
// channels and header kept. Anything else escaping is a fault.
#include <OpenImageIO/imagebuf.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "base/error.h"
#include "lens/lens_model.h"
#include "plates/plate_file.h"
#include "plates/plate_warp.h"

namespace {

void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_plate_file: %s: %s\n", what, detail.c_str());
  abort();
}

// One scratch file per process, named by the format asked for.
std::string scratch(const char *extension) {
  static const std::string base = [] {
    char pattern[] = "/tmp/qlb-fuzz-plate-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) fail("no scratch file", "");
    close(fd);
    unlink(pattern);
    return std::string(pattern);
  }();
  return base + extension;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const char *const extensions[] = {".exr", ".tif", ".dpx"};
  const std::string path = scratch(extensions[data[0] % 3]);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) fail("cannot write the scratch file", path);
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  try {
    const plates::plate_header header = plates::read_header(path);
    const OIIO::ImageSpec &spec = header.image;
    // Images a seed can grow into, not the sizes a header may claim.
    if (spec.full_width > 256 || spec.full_height > 256 || spec.width > 256 || spec.height > 256 ||
        spec.nchannels > 8 || spec.full_width < 1 || spec.full_height < 1) {
      unlink(path.c_str());
      return 0;
    }
    const OIIO::ImageBuf source = plates::read_plate(path, header, 2, 1);
    plates::warp_settings s;
    s.dir = data[0] & 8 ? lens::direction::undistort : lens::direction::redistort;
    s.overscan = s.dir == lens::direction::undistort ? lens::overscan{2, 1} : lens::overscan{};
    s.filter = "triangle";
    s.threads = 1;
    lens::description d;
    d.width = spec.full_width;
    d.height = spec.full_height;
    d.params.distortion = 0.1f;
    const lens::lens_model lens(d);
    const plates::warped_plate w = plates::warp_plate(source, lens, s);
    const OIIO::ImageSpec &got = w.image.spec();
    if (got.nchannels != spec.nchannels) fail("channels lost", path);
    if (got.full_width != d.width || got.full_height != d.height) fail("not the frame", path);
    if (got.width != lens::map_width(lens, s.dir, s.overscan)) fail("not the map's width", path);
    const OIIO::ImageSpec out = plates::written_spec(spec, got, true, OIIO::TypeDesc());
    if (out.channelnames != spec.channelnames) fail("channel names lost", path);
  } catch (const base::error &e) {
    const std::string message = e.what();
    if (message.empty() || message.find('\n') != std::string::npos)
      fail("message not one line", message);
    if (message.find(path) == std::string::npos) fail("message does not name the file", message);
  }
  unlink(path.c_str());
  return 0;
}
