// lensbend fit's reader of an OpenCV calibration (cv::FileStorage on the
// text, YAML or XML) under arbitrary text. A file OpenCV cannot read, or one
// without what a calibration holds, must come back as base::error with a
// one-line message that starts with the file name; what it accepts must be
// a camera matrix without skew, 4 to 14 finite coefficients and a frame of
// 1 to 16384 a side, and a small frame of it is inverted pixel by pixel.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/error.h"
#include "fit/opencv_lens.h"

namespace {
void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_opencv_calibration: %s: %s\n", what, detail.c_str());
  abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  fit::opencv_calibration c;
  try {
    c = fit::read_opencv_calibration(text, "fuzz.yml");
  } catch (const base::error &e) {
    const std::string message = e.what();
    if (message.compare(0, 8, "fuzz.yml") != 0 || message.find('\n') != std::string::npos)
      fail("not a one-line placed message", message);
    return 0;
  }
  if (!(c.fx > 0 && c.fy > 0) || !isfinite(c.fx) || !isfinite(c.fy) || !isfinite(c.cx) ||
      !isfinite(c.cy))
    fail("accepted a bad camera matrix", "");
  if (c.width < 1 || c.width > 16384 || c.height < 1 || c.height > 16384)
    fail("accepted a bad frame", std::to_string(c.width) + "x" + std::to_string(c.height));
  if (c.count != 4 && c.count != 5 && c.count != 8 && c.count != 12 && c.count != 14)
    fail("accepted a coefficient count", std::to_string(c.count));
  for (double k : c.k)
    if (!isfinite(k)) fail("accepted a coefficient that is not finite", "");
  if (static_cast<long>(c.width) * c.height <= 4096)
    for (const fit::sample &s : fit::opencv_samples(c, 1))
      if (!isfinite(s.ux) || !isfinite(s.uy)) fail("an inverted point is not finite", "");
  return 0;
}
