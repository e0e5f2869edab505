#include "plates/plate_warp.h"

#include <OpenImageIO/filter.h>
#include <OpenImageIO/imagebufalgo.h>
#include <math.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "base/error.h"
#include "base/parallel.h"

namespace plates {
namespace {

using base::error;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

float filter_width(const std::string &name) {
  for (int i = 0; i < OIIO::Filter2D::num_filters(); ++i) {
    OIIO::FilterDesc d;
    OIIO::Filter2D::get_filterdesc(i, &d);
    if (name == d.name) return d.width;
  }
  return -1;
}

}  // namespace

void check_filter(const std::string &name) {
  if (filter_width(name) > 0) return;
  std::string names;
  for (int i = 0; i < OIIO::Filter2D::num_filters(); ++i) {
    OIIO::FilterDesc d;
    OIIO::Filter2D::get_filterdesc(i, &d);
    names += std::string(names.empty() ? "" : ", ") + d.name;
  }
  throw error("--filter: no filter '" + name + "' (expected " + names + ")");
}

int source_pad(const std::string &filter) {
  // st_warp widens the filter where the map shrinks the source; the lenses
  // a plate is shot through shrink it by far less than twice.
  return static_cast<int>(ceil(std::max(1.0f, filter_width(filter)))) + 1;
}

void frame_size(const OIIO::ImageSpec &spec, const warp_settings &s, int *width, int *height) {
  *width = spec.full_width;
  *height = spec.full_height;
  if (s.dir == lens::direction::undistort) return;
  *width -= 2 * s.overscan.x;
  *height -= 2 * s.overscan.y;
  if (*width < 1 || *height < 1)
    throw error("--overscan " + std::to_string(s.overscan.x) + "," + std::to_string(s.overscan.y) +
                " leaves no frame in a " + std::to_string(spec.full_width) + "x" +
                std::to_string(spec.full_height) + " image");
}

warped_plate warp_plate(const OIIO::ImageBuf &source, const lens::lens_model &lens,
                        const warp_settings &s) {
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  const lens::overscan o = s.overscan;
  const int map_w = lens::map_width(lens, s.dir, o), map_h = lens::map_height(lens, s.dir, o);
  const bool canvas = s.dir == lens::direction::undistort;
  // s and t as lensbend map writes them; the canvas's pixel (0, 0) is the
  // frame's (-X, -Y). st_warp makes the image of the map's display window,
  // so that is the whole map until the frame is set as the display window.
  OIIO::ImageSpec st_spec(map_w, map_h, 2, OIIO::TypeDesc::FLOAT);
  st_spec.x = st_spec.full_x = canvas ? -o.x : 0;
  st_spec.y = st_spec.full_y = canvas ? -o.y : 0;
  OIIO::ImageBuf st(st_spec, OIIO::InitializePixels::No);
  float *st_pixels = static_cast<float *>(st.localpixels());
  std::atomic<long long> flagged{0};
  const size_t W = static_cast<size_t>(map_w);
  base::parallel_rows(s.threads, map_h, [&](int begin, int end) {
    const size_t n = W * static_cast<size_t>(end - begin);
    std::vector<float> sv(n), tv(n), av(n);
    lens::st_map_rows(lens, s.dir, o, begin, end, sv.data(), tv.data(), av.data());
    float *out = st_pixels + 2 * W * static_cast<size_t>(begin);
    long long count = 0;
    for (size_t i = 0; i < n; ++i) {
      out[2 * i] = sv[i];
      out[2 * i + 1] = tv[i];
      count += av[i] == 0;
    }
    flagged += count;
  });
  const double map_seconds = seconds_since(t0);

  const auto t1 = clock::now();
  const OIIO::ImageSpec &from = source.spec();
  OIIO::ImageSpec spec = st_spec;
  spec.nchannels = from.nchannels;
  spec.channelnames = from.channelnames;
  spec.alpha_channel = from.alpha_channel;
  spec.z_channel = from.z_channel;
  spec.set_format(s.type.basetype == OIIO::TypeDesc::UNKNOWN ? from.format : s.type);
  warped_plate w;
  w.image.reset(spec, OIIO::InitializePixels::No);
  // The map's origin is at the bottom-left (flip_t), as in every tool that
  // reads our maps.
  if (!s.rows_done) {
    if (!OIIO::ImageBufAlgo::st_warp(w.image, source, st, s.filter, 0.0f, 0, 1, false, true, {},
                                     base::thread_count(s.threads)))
      throw error("warp failed: " + w.image.geterror());
  } else {
    // Bands of rows, one thread each, so that the rows done can be counted;
    // each output pixel depends on the map and the source alone, not on the
    // region it was asked for in.
    base::parallel_rows(s.threads, map_h, [&](int begin, int end) {
      const OIIO::ROI band(spec.x, spec.x + spec.width, spec.y + begin, spec.y + end, 0, 1, 0,
                           spec.nchannels);
      if (!OIIO::ImageBufAlgo::st_warp(w.image, source, st, s.filter, 0.0f, 0, 1, false, true, band,
                                       1))
        throw error("warp failed: " + w.image.geterror());
      *s.rows_done += end - begin;
    });
  }
  const int W_frame = lens.desc().width, H_frame = lens.desc().height;
  w.image.set_full(0, W_frame, 0, H_frame, 0, 1);
  w.flagged = flagged;
  w.map_seconds = map_seconds;
  w.warp_seconds = seconds_since(t1);
  return w;
}

OIIO::ImageSpec written_spec(const OIIO::ImageSpec &file, const OIIO::ImageSpec &warped,
                             bool data_window, OIIO::TypeDesc type) {
  OIIO::ImageSpec spec = file;
  // The warped image is in frame coordinates; the file's frame may start
  // elsewhere.
  spec.x = warped.x + file.full_x;
  spec.y = warped.y + file.full_y;
  spec.width = warped.width;
  spec.height = warped.height;
  spec.full_x = warped.full_x + file.full_x;
  spec.full_y = warped.full_y + file.full_y;
  spec.full_width = warped.full_width;
  spec.full_height = warped.full_height;
  // A tiled file stays tiled, in its own tiles, where the output format has
  // tiles (plate_output::write drops them elsewhere).
  if (spec.tile_width < 1 || spec.tile_width > 4096 || spec.tile_height < 1 ||
      spec.tile_height > 4096 || spec.tile_depth != 1)
    spec.tile_width = spec.tile_height = 0;
  if (!data_window) {
    // The whole canvas is the image.
    spec.x = spec.y = spec.full_x = spec.full_y = 0;
    spec.full_width = spec.width;
    spec.full_height = spec.height;
  }
  if (type.basetype != OIIO::TypeDesc::UNKNOWN) {
    spec.set_format(type);
    spec.channelformats.clear();
    // The file's bit depth (10-bit DPX, 12-bit TIFF) no longer applies.
    spec.erase_attribute("oiio:BitsPerSample");
  }
  return spec;
}

}  // namespace plates
