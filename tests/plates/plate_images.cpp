/*
 * Makes repeatable plates from hashed noise, writes and reads them as files, and measures how far
 * two images differ. The noise keeps no random state, so the same size and seed give the same
 * plate. A measure with nothing to work on returns an infinity, positive for the difference and
 * negative for the minimum, so that a test's threshold fails instead of passing on no data.
 */
#include "tests/plates/plate_images.h"

#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <math.h>
#include <stdio.h>
#include <sys/wait.h>

#include <stdexcept>

namespace plates_test {
namespace {

// A hash of a lattice point to [0, 1).
float lattice(int x, int y, unsigned seed) {
  unsigned h = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u +
               seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  // Keeps 24 bits, which a float holds exactly: the largest, 16777215 / 16777216, is still below
  // 1.
  return static_cast<float>((h ^ (h >> 16)) & 0xffffff) / 16777216.0f;
}

float value_noise(float x, float y, unsigned seed) {
  // floorf, not a plain cast, keeps the fraction in [0, 1) below zero too: -0.25 falls in cell -1
  // with fraction 0.75.
  const int ix = static_cast<int>(floorf(x)), iy = static_cast<int>(floorf(y));
  float fx = x - ix, fy = y - iy;
  // Smoothstep weights are flat at both ends of a cell, so no crease shows along lattice lines;
  // 0.25 becomes 0.0625 * 2.5 = 0.15625.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  const float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
  const float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

}  // namespace

OIIO::ImageBuf photographic_plate(int width, int height, unsigned seed) {
  OIIO::ImageSpec spec(width, height, 4, OIIO::TypeDesc::FLOAT);
  spec.channelnames = {"R", "G", "B", "A"};
  spec.alpha_channel = 3;
  OIIO::ImageBuf image(spec);
  for (OIIO::ImageBuf::Iterator<float> p(image); !p.done(); ++p) {
    const float x = p.x() + 0.5f, y = p.y() + 0.5f;
    // Octaves from a quarter of the frame down to 1.5 pixels.
    float v = 0, weight = 0.5f, scale = 4.0f / width;
    for (int octave = 0; octave < 7; ++octave) {
      // The weights 0.5, 0.3, 0.18 and so on add up to about 1.2, so v can pass 1. Each octave has
      // its own seed, so the layers don't repeat one lattice.
      v += weight * value_noise(x * scale, y * scale, seed + octave);
      weight *= 0.6f;
      scale *= 2.1f;
    }
    // A dark disc with a hard edge, and a bright bar: edges a shift shows.
    const float dx = x - 0.3f * width, dy = y - 0.6f * height;
    if (dx * dx + dy * dy < 0.01f * width * width) v *= 0.3f;
    if (fabsf(x - 0.7f * width) < 2.0f) v = 0.2f + v;
    p[0] = v;
    p[1] = 0.8f * v + 0.2f * value_noise(x * 0.2f, y * 0.2f, seed + 99);
    p[2] = 0.6f * v + 0.1f;
    p[3] = 1.0f;
  }
  return image;
}

void write_image(const OIIO::ImageBuf &image, const std::string &path, OIIO::TypeDesc type) {
  if (!image.write(path, type)) throw std::runtime_error(path + ": " + image.geterror());
}

OIIO::ImageBuf read_image(const std::string &path) {
  // Straight from the file: an ImageBuf of a name would go through the
  // shared image cache, which keeps what a file held before a test rewrote it.
  auto in = OIIO::ImageInput::open(path);
  if (!in) return OIIO::ImageBuf();
  OIIO::ImageSpec spec = in->spec();
  spec.set_format(OIIO::TypeDesc::FLOAT);
  // Per-channel types would override the single float format, and the buffer has to match the
  // float pixels read into it below.
  spec.channelformats.clear();
  OIIO::ImageBuf image(spec);
  if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, image.localpixels()))
    return OIIO::ImageBuf();
  return image;
}

double mean_difference(const OIIO::ImageBuf &a, const OIIO::ImageBuf &b, int channels, int x0,
                       int y0, int x1, int y1, int dx, int dy) {
  double sum = 0;
  long long n = 0;
  std::vector<float> pa(a.nchannels()), pb(b.nchannels());
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      a.getpixel(x, y, pa.data(), static_cast<int>(pa.size()));
      // getpixel gives black outside an image's pixels, so a shift past b's edge compares against
      // zeros.
      b.getpixel(x + dx, y + dy, pb.data(), static_cast<int>(pb.size()));
      for (int c = 0; c < channels; ++c) sum += fabs(pa[c] - pb[c]);
      n += channels;
    }
  return n ? sum / n : INFINITY;
}

float smallest(const OIIO::ImageBuf &image, int channel) {
  const OIIO::ImageBufAlgo::PixelStats stats = OIIO::ImageBufAlgo::computePixelStats(image);
  return stats.min.empty() ? -INFINITY : stats.min[channel];
}

refhost_test::tool_run run_oiiotool(const std::vector<std::string> &args) {
  std::string command = QLB_OIIOTOOL;
  for (const std::string &a : args) command += " '" + a + "'";
  command += " 2>&1";
  refhost_test::tool_run run;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  // A run ended by a signal has no exit code and is reported as -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace plates_test
