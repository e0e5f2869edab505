/*
 * Turns an OpenEXR ST-map into pairs of distorted and undistorted points that a lens fit can use.
 * read_st_map checks the file, loads its planes and passes them to st_map_from_planes, which
 * converts them to pixel positions and marks dropped pixels with NaN. The three samplers then read
 * that image, skip the NaN pixels and emit samples with the distorted point first. For an
 * undistort map, undistort_pairs gives rough pairs directly, while undistort_samples needs a lens
 * model to start from and inverts the map at each distorted pixel centre.
 */
#include "fit/st_map_file.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>
#include <math.h>

#include <algorithm>
#include <exception>

#include "base/error.h"
#include "base/parallel.h"

namespace fit {
namespace {

using base::error;

}  // namespace

st_map_image read_st_map(const std::string &path) {
  st_map_image map;
  try {
    // OpenEXR's own threads decompress the lines.
    if (Imf::globalThreadCount() == 0) Imf::setGlobalThreadCount(base::thread_count(0));
    Imf::InputFile file(path.c_str());
    const Imf::Header &h = file.header();
    const Imath::Box2i dw = h.dataWindow(), display = h.displayWindow();
    if (dw != display)
      throw error(path +
                  ": the map's data window is not its display window (a map of the frame "
                  "is expected)");
    // Both corners of an OpenEXR window are inclusive, hence the + 1: columns 0 to 1919 make 1920.
    const long W = static_cast<long>(dw.max.x) - dw.min.x + 1,
               H = static_cast<long>(dw.max.y) - dw.min.y + 1;
    // Two pixels a side is the least that gives undistort_samples a cell to interpolate in.
    if (W < 2 || H < 2 || W > 16384 || H > 16384)
      throw error(path + ": a map of " + std::to_string(W) + "x" + std::to_string(H) +
                  " pixels (2 to 16384 a side expected)");
    const Imf::ChannelList &channels = h.channels();
    for (const char *name : {"R", "G"})
      if (!channels.findChannel(name))
        throw error(path + ": no " + name + " channel (an ST-map holds s in R and t in G)");
    const bool alpha = channels.findChannel("A") != nullptr;
    int over_x = 0, over_y = 0;
    if (const auto *a = h.findTypedAttribute<Imf::StringAttribute>("lensbend.overscan")) {
      int ox = 0, oy = 0;
      // The overscan counts only when both numbers parse and neither is negative; otherwise both
      // stay 0.
      if (sscanf(a->value().c_str(), "%d,%d", &ox, &oy) == 2 && ox >= 0 && oy >= 0)
        over_x = ox, over_y = oy;
    }
    if (const auto *a = h.findTypedAttribute<Imf::StringAttribute>("lensbend.direction"))
      map.direction = a->value();

    const size_t n = static_cast<size_t>(W) * H;
    std::vector<float> s(n), t(n), a(alpha ? n : 0);
    Imf::FrameBuffer fb;
    const size_t xs = sizeof(float), ys = sizeof(float) * W;
    // Slices addressed from the data window's origin, which may be anywhere.
    auto base = [&](std::vector<float> &plane) {
      return reinterpret_cast<char *>(plane.data()) -
             (static_cast<ptrdiff_t>(dw.min.x) + static_cast<ptrdiff_t>(dw.min.y) * W) *
                 static_cast<ptrdiff_t>(sizeof(float));
    };
    fb.insert("R", Imf::Slice(Imf::FLOAT, base(s), xs, ys));
    fb.insert("G", Imf::Slice(Imf::FLOAT, base(t), xs, ys));
    if (alpha) fb.insert("A", Imf::Slice(Imf::FLOAT, base(a), xs, ys));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);

    // The assignment below replaces the whole map, and the new one has an empty direction, so the
    // file's value is carried across.
    const std::string direction = map.direction;
    map = st_map_from_planes(static_cast<int>(W), static_cast<int>(H), s.data(), t.data(),
                             alpha ? a.data() : nullptr, over_x, over_y);
    map.direction = direction;
  } catch (const error &) {
    // These messages already name the file; passing them on unchanged avoids a second prefix.
    throw;
  } catch (const std::bad_alloc &) {
    throw error(path + ": not enough memory for the map");
  } catch (const std::exception &e) {
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    throw error(path + ": cannot read the map: " + what.substr(0, 200));
  }
  return map;
}

st_map_image st_map_from_planes(int W, int H, const float *s, const float *t, const float *a,
                                int over_x, int over_y) {
  st_map_image map;
  map.width = W;
  map.height = H;
  const size_t n = static_cast<size_t>(W) * H;
  map.x.resize(n);
  map.y.resize(n);
  const double sw = W + 2.0 * over_x, th = H + 2.0 * over_y;
  for (size_t i = 0; i < n; ++i) {
    // Only an alpha of exactly 0 drops a pixel; partial coverage keeps it. x and y become NaN
    // together, so the samplers test x alone.
    const bool kept = isfinite(s[i]) && isfinite(t[i]) && (!a || a[i] != 0);
    // With W = 1920 and over_x = 10, sw is 1940: s = 0 gives -10 and s = 1 gives 1930, the edges
    // of the grown source.
    map.x[i] = kept ? static_cast<float>(s[i] * sw - over_x) : NAN;
    map.y[i] = kept ? static_cast<float>(H - (t[i] * th - over_y)) : NAN;
  }
  return map;
}

std::vector<sample> redistort_samples(const st_map_image &map) {
  std::vector<sample> out;
  out.reserve(map.x.size());
  for (int j = 0; j < map.height; ++j)
    for (int i = 0; i < map.width; ++i) {
      const size_t at = static_cast<size_t>(j) * map.width + i;
      if (isnan(map.x[at])) continue;
      out.push_back(sample{i + 0.5f, j + 0.5f, map.x[at], map.y[at]});
    }
  return out;
}

std::vector<sample> undistort_pairs(const st_map_image &map) {
  std::vector<sample> out;
  out.reserve(map.x.size());
  for (int j = 0; j < map.height; ++j)
    for (int i = 0; i < map.width; ++i) {
      const size_t at = static_cast<size_t>(j) * map.width + i;
      if (isnan(map.x[at])) continue;
      // The roles are the reverse of redistort_samples: here the map's value is the distorted
      // point and the pixel centre the undistorted one.
      out.push_back(sample{map.x[at], map.y[at], i + 0.5, j + 0.5});
    }
  return out;
}

std::vector<sample> undistort_samples(const st_map_image &map, const lens::lens_model &guess,
                                      int threads) {
  const int W = map.width, H = map.height;
  std::vector<sample> all(static_cast<size_t>(W) * H);
  // One char per pixel, not vector<bool>, whose packed bits would make threads write to the same
  // byte.
  std::vector<char> good(all.size(), 0);
  // The map's value at undistorted point (ux, uy) by bilinear interpolation
  // between the pixel centres, with its derivatives; false outside the
  // centres' grid or next to a left-out pixel.
  auto value = [&](double ux, double uy, double g[2], double jac[4]) {
    const double a = ux - 0.5, b = uy - 0.5;
    // Written as a negated test so that a NaN coordinate also fails, before the casts to int.
    if (!(a >= 0 && a <= W - 1 && b >= 0 && b <= H - 1)) return false;
    // On the last centre the cell is moved back by one: with W = 4 and a = 3, i0 is 2 and fa is 1,
    // so p10 stays inside the row.
    const int i0 = std::min(static_cast<int>(a), W - 2), j0 = std::min(static_cast<int>(b), H - 2);
    const double fa = a - i0, fb = b - j0;
    const size_t p00 = static_cast<size_t>(j0) * W + i0, p10 = p00 + 1, p01 = p00 + W,
                 p11 = p01 + 1;
    for (int c = 0; c < 2; ++c) {
      const std::vector<float> &plane = c ? map.y : map.x;
      const double g00 = plane[p00], g10 = plane[p10], g01 = plane[p01], g11 = plane[p11];
      if (isnan(g00) || isnan(g10) || isnan(g01) || isnan(g11)) return false;
      g[c] = (1 - fb) * ((1 - fa) * g00 + fa * g10) + fb * ((1 - fa) * g01 + fa * g11);
      // jac holds dx/du, dx/dv, dy/du, dy/dv, in map pixels per undistorted pixel.
      jac[2 * c] = (1 - fb) * (g10 - g00) + fb * (g11 - g01);
      jac[2 * c + 1] = (1 - fa) * (g01 - g00) + fa * (g11 - g10);
    }
    return true;
  };
  base::parallel_rows(threads, H, [&](int begin, int end) {
    for (int j = begin; j < end; ++j)
      for (int i = 0; i < W; ++i) {
        const double dx = i + 0.5, dy = j + 0.5;
        lens::image_point u = guess.undistort_point_double({dx, dy});
        bool ok = false;
        for (int step = 0; step < 12; ++step) {
          double g[2], jac[4];
          if (!value(u.x, u.y, g, jac)) break;
          const double ex = g[0] - dx, ey = g[1] - dy;
          // Tested before the update, so the stored point is the one whose map value was checked;
          // a twelfth update could no longer succeed.
          if (hypot(ex, ey) <= 1e-7) {
            ok = true;
            break;
          }
          const double det = jac[0] * jac[3] - jac[1] * jac[2];
          // Stops where the map is flat, folded or mirrored, and on a NaN determinant.
          if (!(det > 0)) break;
          // Solves the 2x2 system by Cramer's rule; both lines use the error from the same
          // evaluation.
          u.x -= (jac[3] * ex - jac[1] * ey) / det;
          u.y -= (jac[0] * ey - jac[2] * ex) / det;
        }
        const size_t at = static_cast<size_t>(j) * W + i;
        good[at] = ok;
        all[at] = sample{static_cast<float>(dx), static_cast<float>(dy), u.x, u.y};
      }
  });
  // Packing serially after the parallel pass keeps the samples in row order, however the rows were
  // shared out.
  std::vector<sample> out;
  out.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i)
    if (good[i]) out.push_back(all[i]);
  return out;
}
}  // namespace fit
