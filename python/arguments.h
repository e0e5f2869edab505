// The Python module's arguments, read and checked before any work is done.
// Plain C++ with no Python in it: the binding converts each Python object to
// one of these plain values and hands it here, so that every rule a caller
// can break is in one place, tested and fuzzed without an interpreter.
//
// Every function throws argument_error, whose message names the argument and
// says what was wrong with it (the binding raises it as ValueError).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <stdexcept>
#include <string>

#include "files/exr_compression.h"
#include "lens/description.h"
#include "lens/given.h"
#include "lens/lens_model.h"
#include "lens/st_map.h"

namespace qlb_python {

struct argument_error : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The largest image side (as lensbend accepts it), overscan per side and
// thread count.
constexpr int64_t max_side = 16384;
constexpr int64_t max_overscan = 16384;
constexpr int64_t max_threads = 1024;

// A Python number as the binding converted it to a double; `number` false
// when the object was not a number at all (`type` then names what it was).
struct python_number {
  double value = 0;
  bool number = true;
  std::string type;
};

// A Python integer; `overflow` when it does not fit in 64 bits, `integer`
// false when the object was not an integer (`type` names what it was).
struct python_integer {
  int64_t value = 0;
  bool integer = true;
  bool overflow = false;
  std::string type;
};

// Lens(...) as given. An absent aspect (None) means the image's width over
// height at each call.
struct lens_arguments {
  python_number focal = number(35), aperture = number(36);
  bool aspect_given = false;
  python_number aspect;
  python_number x_offset, y_offset, distortion, squeeze = number(1), curvature_x, curvature_y,
                                                quartic;

  static python_number number(double v) {
    python_number n;
    n.value = v;
    return n;
  }
};

// The lens in single precision (each value rounded once, to nearest, from the
// double given), with no camera aspect when none was given. Every value must
// be finite in single precision; then the tools' one check (lens/given.h)
// decides, as for a lens that map or info is given.
struct lens_values {
  lens::given_lens given;
  lens::camera cam;
  lens::parameters params;
};
lens_values read_lens(const lens_arguments &a);
// The same for values already in single precision.
lens_values checked_lens(const lens::given_lens &g);
// A lens file's text (lens/lens_file.h; `name` begins its errors), through
// the same check. Its size, if any, is not the lens's: it is left out.
lens_values read_lens_json(const std::string &text, const std::string &name);

// The lens seen through a width x height image (each 1 to max_side). Throws
// when no lens can be made of the values at that size (coefficients that are
// not finite in single precision), which the shader would pass through
// unbent.
lens::lens_model read_image(const lens_values &v, const python_integer &width,
                            const python_integer &height);

// A points argument as numpy made it: dimensions, their extents, the dtype's
// kind character ('f', 'i', 'u', ...) and its name for messages.
struct array_shape {
  int ndim = 0;
  const int64_t *shape = nullptr;
  char kind = 'f';
  std::string dtype;
};
// The number of points of an (N, 2) array of real numbers (integers or
// floats; not bool, complex or anything else).
size_t read_points_shape(const array_shape &a);

// Checks n (x, y) pairs: finite and, where they are rounded to single
// precision (`single`, the forward mapping's raster positions), finite there
// too. Names the first bad point.
void check_points(const double *xy, size_t n, bool single);

lens::direction read_direction(const std::string &name);

// (x, y) extra source pixels on each side, each 0 to max_overscan; `count`
// is the number of items the caller gave.
lens::overscan read_overscan(size_t count, const python_integer &x, const python_integer &y);

// 0 (every core) to max_threads.
int read_threads(const python_integer &threads);

// Whether a width x height map fits in memory, known before any of it is
// asked for (the system would otherwise hand out pages it cannot back, and
// end the process while the map is filled). "" when it fits in `available`
// bytes (or that is unknown, < 0), else the one-line reason.
std::string stmap_memory_shortfall(int width, int height, double available);
// The same for write_stmap: the planes and the encoded file in memory, as
// lensbend map needs them (about 26 bytes a pixel).
std::string write_stmap_memory_shortfall(int width, int height, double available);

// A file name as os.fsdecode gave it: not empty, without a NUL character
// (which would cut the name short where the system reads it).
std::string read_path(const std::string &path);

// A frame number of an animated lens, as lensbend map's tables take it
// (within +-999999999).
long read_frame(const python_integer &frame);

// A map's EXR compression by oiiotool's name; lossless ones only, as
// lensbend map --compression.
files::exr_compression read_map_compression(const std::string &name);

}  // namespace qlb_python
