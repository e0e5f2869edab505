// The lens report under arbitrary lens values: any camera and parameters a
// user or a solve may give (NaN, infinities, zeros, huge and tiny values) on
// a small frame. The report must come back, whole and within its ranges, and
// its JSON must hold only JSON numbers; a crash, a hang or a value out of
// range is a fault.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "lens/report.h"

namespace {
void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_lens_report: %s: %s\n", what, detail.c_str());
  abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Ten floats (camera, then the five parameters) and the frame's size.
  float f[10] = {35, 36, 0, 0, 0, 0, 1, 0, 0, 0};
  memcpy(f, data, size < sizeof f ? size : sizeof f);
  lens::description d;
  // An aspect of 0 or less: the image's.
  d.cam = lens::camera{f[0], f[1], std::nullopt, f[3], f[4]};
  if (!(f[2] <= 0)) d.cam.aspect = f[2];
  d.params = lens::parameters{f[5], f[6], f[7], f[8], f[9]};
  d.width = size > 40 ? 1 + data[40] % 48 : 16;
  d.height = size > 41 ? 1 + data[41] % 48 : 9;

  const lens::lens_model lens(d);
  const lens::lens_report r = lens::make_report(lens, 1);
  const int W = d.width, H = d.height;
  const lens::side_pixels &o = r.overscan;
  if (o.left < 0 || o.right < 0 || o.top < 0 || o.bottom < 0) fail("negative overscan", "");
  if (r.overscan_x != (o.left > o.right ? o.left : o.right) ||
      r.overscan_y != (o.top > o.bottom ? o.top : o.bottom))
    fail("render overscan is not the larger side", "");
  if (!(r.fold_fraction >= 0 && r.fold_fraction <= 1))
    fail("fold fraction", std::to_string(r.fold_fraction));
  if (r.fold_pixels < 0 || r.fold_pixels > static_cast<long long>(W) * H) fail("fold pixels", "");
  if ((r.fold_pixels > 0) != (r.folds == lens::fold_place::frame)) fail("fold place", "");
  if (r.crop_x < 0 || 2 * r.crop_x > W + 1 || r.crop_y < 0 || 2 * r.crop_y > H + 1)
    fail("crop", "");
  if (!(r.max_displacement_px >= 0)) fail("displacement", std::to_string(r.max_displacement_px));
  if (r.overscan_camera.width != W + 2 * r.overscan_x ||
      r.overscan_camera.height != H + 2 * r.overscan_y)
    fail("overscan camera size", "");
  const std::string json = lens::report_json(r, "fuzz");
  for (const char *bad : {"nan", "inf", "NAN", "INF"})
    if (json.find(bad) != std::string::npos) fail("not a JSON number in", json);
  if (json.empty() || json.front() != '{' || json.back() != '}') fail("not an object", json);
  return 0;
}
