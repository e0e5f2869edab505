// Plates as OpenImageIO reads and writes them: every channel of the first
// subimage at its own pixel type, the header's attributes, the data and
// display windows. Any format OpenImageIO has a plugin for.
#pragma once

#include <OpenImageIO/imagebuf.h>

#include <string>
#include <vector>

#include "files/output_file.h"

namespace plates {

// What a plate is, from its header alone (cheap: no pixels read).
struct plate_header {
  OIIO::ImageSpec image;  // the file's own: windows, channels, types, attributes
  int subimages = 1;
};

// Throws base::error naming the path: a missing or unreadable file, a
// format OpenImageIO cannot read, a deep image, one of several subimages.
plate_header read_header(const std::string &path);

// Reads the pixels into a buffer whose data window is the file's grown by
// `pad` pixels on every side, in frame coordinates: the file's display
// window becomes 0,0 to its size. Where the data window reaches the frame's
// edge or beyond, the pad holds the nearest edge pixel, so that filtered
// sampling at the plate's own edge sees the edge continued, not black;
// where it stops inside the frame (a bounding box), the pad is black. One
// pixel type for all channels: the file's, or float where its channels
// differ. Throws base::error naming the path.
OIIO::ImageBuf read_plate(const std::string &path, const plate_header &header, int pad,
                          int threads);

// An output chosen before any work: its format from the name's extension,
// checked against what is to be written (channel count, alpha), so that a
// sequence fails before its first frame. Throws base::error.
class plate_output {
 public:
  plate_output(const std::string &path, const OIIO::ImageSpec &written);
  const std::string &path() const { return file_.path(); }
  // The format's name (openexr, png, ...) and whether it keeps a data
  // window apart from the display window (negative origins included).
  const std::string &format() const { return format_; }
  bool has_data_window() const { return data_window_; }
  // Encodes the image with `spec` (windows, channel types, attributes) and
  // writes it through the one writer (atomically). Throws base::error.
  void write(const OIIO::ImageBuf &image, const OIIO::ImageSpec &spec) const;

 private:
  files::output_file file_;
  std::string format_;
  bool data_window_ = false;
  bool proxy_ = false;
};

// The pixel type a -d name means (oiiotool's names: uint8, sint8, uint16,
// sint16, uint32, sint32, half, float, double). Throws base::error.
OIIO::TypeDesc data_type(const std::string &name);

}  // namespace plates
