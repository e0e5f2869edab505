// warp_plate in bands of rows (how a progress meter counts a large frame)
// against one st_warp over the whole image: the same bits, whichever way,
// filter, canvas and pixel type.
#include "plates/plate_warp.h"

#include <gtest/gtest.h>
#include <string.h>

#include "plates/plate_file.h"
#include "tests/plates/plate_images.h"

namespace plates_test {
namespace {

// Each case warps one source twice with settings that differ only in rows_done, then compares the
// two results.
TEST(PlateWarp, InBandsOfRowsIsTheWholeImageWarpBitForBit) {
  refhost_test::scratch_dir dir;
  const int W = 80, H = 45;
  write_image(photographic_plate(W, H, 5), dir.file("plate.exr"), OIIO::TypeDesc::HALF);
  const plates::plate_header header = plates::read_header(dir.file("plate.exr"));
  lens::description d;
  d.width = W;
  d.height = H;
  d.params.distortion = 0.1f;
  d.params.squeeze = 1.1f;
  const lens::lens_model lens(d);
  const struct {
    lens::direction dir;
    lens::overscan over;
    const char *filter;
    OIIO::TypeDesc type;
  } cases[] = {
      {lens::direction::undistort, {0, 0}, "keys", OIIO::TypeDesc()},
      {lens::direction::undistort, {7, 3}, "lanczos3", OIIO::TypeDesc::FLOAT},
      {lens::direction::redistort, {0, 0}, "blackman-harris", OIIO::TypeDesc()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.filter);
    plates::warp_settings s;
    s.dir = c.dir;
    s.overscan = c.over;
    s.filter = c.filter;
    s.type = c.type;
    s.threads = 3;
    // Read anew for each case, because the padding depends on the filter.
    const OIIO::ImageBuf source =
        plates::read_plate(dir.file("plate.exr"), header, plates::source_pad(c.filter), 1);
    const plates::warped_plate whole = plates::warp_plate(source, lens, s);
    // A fresh counter starts each case at zero; the settings hold its address, so it must live
    // until the second warp returns.
    std::atomic<int> rows{0};
    s.rows_done = &rows;
    const plates::warped_plate banded = plates::warp_plate(source, lens, s);
    const OIIO::ImageSpec &a = whole.image.spec(), &b = banded.image.spec();
    // The expected count is the warped image's own height, not H, since a case may ask for
    // overscan.
    EXPECT_EQ(rows.load(), a.height);
    // Stops the test on a size mismatch, as memcmp below reads this many bytes from both buffers.
    ASSERT_EQ(a.image_bytes(), b.image_bytes());
    ASSERT_EQ(a.x, b.x);
    ASSERT_EQ(a.width, b.width);
    // Comparing bytes is stricter than comparing values: 0.0 and -0.0 would count as different.
    EXPECT_EQ(memcmp(whole.image.localpixels(), banded.image.localpixels(), a.image_bytes()), 0);
  }
}

}  // namespace
}  // namespace plates_test
