/*
 * Turns arguments that arrive from Python into the plain types of the lens and file code, and
 * refuses unfit ones with an argument_error that says what was expected. A lens comes either as
 * separate numbers or as JSON text; both routes end in checked_lens, and read_image later joins
 * the checked values with a size to build the model. Points are checked in two steps, shape and
 * dtype first, then the values. The two memory estimates return a message instead of throwing,
 * empty when there is nothing to report. No state is kept between calls.
 */
#include "python/arguments.h"

#include <float.h>
#include <math.h>
#include <stdio.h>

#include "base/error.h"
#include "base/number_text.h"
#include "base/numbers.h"
#include "files/output_file.h"
#include "lens/lens_file.h"

namespace qlb_python {
namespace {

std::string shown(double v) { return base::general_text(v, 9); }

// One lens value in single precision, set in `g`. A positive double that
// rounds to 0 is said as such: the check would only see the 0.
void single(lens::given_lens *g, lens::lens_value v, const python_number &n) {
  const std::string name = lens::name_of(v);
  if (!n.number) throw argument_error(name + " must be a number, got " + n.type);
  // Must come before the FLT_MAX test: NaN compares false there and would pass, and infinity would
  // get the wrong message. After both tests the cast to float is in range.
  if (!isfinite(n.value)) throw argument_error(name + " must be finite, got " + shown(n.value));
  if (fabs(n.value) > FLT_MAX)
    throw argument_error(name + " " + shown(n.value) + " is beyond single precision");
  const float f = static_cast<float>(n.value);
  // Only these four are refused when they round to 0: a focal of 1e-50 is an error here, while an
  // offset of 1e-50 simply becomes 0. An exact 0 goes through to check_given.
  const bool scale = v == lens::lens_value::focal || v == lens::lens_value::aperture ||
                     v == lens::lens_value::aspect || v == lens::lens_value::squeeze;
  if (scale && n.value != 0 && f == 0)
    throw argument_error(name + " " + shown(n.value) + " is 0 in single precision");
  g->set(v, f, {"", name, name + "=" + shown(n.value), "the arguments"});
}

int64_t integer(const python_integer &i, const char *name, int64_t low, int64_t high) {
  if (!i.integer) throw argument_error(std::string(name) + " must be an integer, got " + i.type);
  // Both bounds are inclusive. Overflow is tested first, so value is neither compared nor printed
  // when it could not hold the integer.
  if (i.overflow || i.value < low || i.value > high)
    throw argument_error(
        std::string(name) + " must be " + std::to_string(low) + " to " + std::to_string(high) +
        (i.overflow ? ", got a larger integer" : ", got " + std::to_string(i.value)));
  return i.value;
}

}  // namespace

lens_values read_lens(const lens_arguments &a) {
  using lens::lens_value;
  lens_values v;
  single(&v.given, lens_value::focal, a.focal);
  single(&v.given, lens_value::aperture, a.aperture);
  // An aspect that was not given stays unset in v.given, rather than being stored as a number the
  // caller never chose.
  if (a.aspect_given) single(&v.given, lens_value::aspect, a.aspect);
  single(&v.given, lens_value::x_offset, a.x_offset);
  single(&v.given, lens_value::y_offset, a.y_offset);
  single(&v.given, lens_value::distortion, a.distortion);
  single(&v.given, lens_value::squeeze, a.squeeze);
  single(&v.given, lens_value::curvature_x, a.curvature_x);
  single(&v.given, lens_value::curvature_y, a.curvature_y);
  single(&v.given, lens_value::quartic, a.quartic);
  return checked_lens(v.given);
}

lens_values checked_lens(const lens::given_lens &g) {
  try {
    // Checks the values as given, before with_defaults fills in the rest.
    lens::check_given(g, lens::lens_use::lens, nullptr);
  } catch (const base::error &e) {
    throw argument_error(e.what());
  }
  lens_values v;
  // Keeps the values as given beside the completed cam and params, because read_image builds its
  // description from given.
  v.given = g;
  const lens::description d = lens::with_defaults(g);
  v.cam = d.cam;
  v.params = d.params;
  return v;
}

lens_values read_lens_json(const std::string &text, const std::string &name) {
  try {
    return checked_lens(lens::parse_lens_file(text, name).values);
  } catch (const base::error &e) {
    throw argument_error(e.what());
  }
}

lens::lens_model read_image(const lens_values &v, const python_integer &width,
                            const python_integer &height) {
  // The size is checked before the model is built, so a width of 0 is reported as a width out of
  // range.
  const int w = static_cast<int>(integer(width, "width", 1, max_side));
  const int h = static_cast<int>(integer(height, "height", 1, max_side));
  try {
    return lens::lens_model(lens::described(v.given, w, h, lens::lens_use::lens, nullptr));
  } catch (const base::error &e) {
    throw argument_error(e.what());
  }
}

size_t read_points_shape(const array_shape &a) {
  std::string shape = "(";
  for (int i = 0; i < a.ndim; ++i) shape += (i ? ", " : "") + std::to_string(a.shape[i]);
  // Follows Python's way of writing tuples: one dimension of 5 gives (5,), none gives ().
  shape += a.ndim == 1 ? ",)" : ")";
  // The ndim test comes first, so shape[1] is read only when there are two dimensions. N = 0 is
  // accepted and returns 0.
  if (a.ndim != 2 || a.shape[1] != 2 || a.shape[0] < 0)
    throw argument_error("points must have shape (N, 2), got " + shape);
  // NumPy's kind codes for floating point, signed and unsigned integers; booleans and complex
  // numbers are refused.
  if (a.kind != 'f' && a.kind != 'i' && a.kind != 'u')
    throw argument_error("points must be real numbers, got dtype " + a.dtype);
  return static_cast<size_t>(a.shape[0]);
}

// Reads 2 * n doubles, x and y interleaved, and stops at the first bad point, naming its index.
// With single set, a finite 1e39 is refused too, since it exceeds FLT_MAX.
void check_points(const double *xy, size_t n, bool single) {
  for (size_t i = 0; i < n; ++i) {
    const double x = xy[2 * i], y = xy[2 * i + 1];
    const bool finite = isfinite(x) && isfinite(y);
    if (finite && !(single && (fabs(x) > FLT_MAX || fabs(y) > FLT_MAX))) continue;
    throw argument_error("points[" + std::to_string(i) + "] = (" + shown(x) + ", " + shown(y) +
                         (finite ? ") is beyond single precision" : ") is not finite"));
  }
}

lens::direction read_direction(const std::string &name) {
  if (name == "redistort") return lens::direction::redistort;
  if (name == "undistort") return lens::direction::undistort;
  throw argument_error("direction must be 'redistort' or 'undistort', got '" +
                       base::printable(name) + "'");
}

lens::overscan read_overscan(size_t count, const python_integer &x, const python_integer &y) {
  // The count is judged before x and y are looked at.
  if (count != 2)
    throw argument_error("overscan must be two integers (x, y), got " + std::to_string(count) +
                         " items");
  lens::overscan o;
  o.x = static_cast<int>(integer(x, "overscan x", 0, max_overscan));
  o.y = static_cast<int>(integer(y, "overscan y", 0, max_overscan));
  return o;
}

int read_threads(const python_integer &threads) {
  return static_cast<int>(integer(threads, "threads", 0, max_threads));
}

std::string stmap_memory_shortfall(int width, int height, double available) {
  // The float32 array; the scratch rows of the threads are a few rows each.
  const double needed = 12.0 * width * height;
  // A negative available means the amount is not known, and then nothing is reported.
  if (available < 0 || needed <= available) return "";
  return "stmap: " + std::to_string(width) + "x" + std::to_string(height) + " needs about " +
         base::fixed_text(needed / 1e9, 1) + " GB of memory, " +
         base::fixed_text(available / 1e9, 1) + " GB available";
}

std::string write_stmap_memory_shortfall(int width, int height, double available) {
  const double needed = 26.0 * width * height;
  if (available < 0 || needed <= available) return "";
  return "write_stmap: " + std::to_string(width) + "x" + std::to_string(height) + " needs about " +
         base::fixed_text(needed / 1e9, 1) + " GB of memory, " +
         base::fixed_text(available / 1e9, 1) + " GB available";
}

std::string read_path(const std::string &path) {
  if (path.empty()) throw argument_error("path must not be empty");
  // C file functions stop at the first NUL, so a path holding one would name a different, shorter
  // file.
  if (path.find('\0') != std::string::npos)
    throw argument_error("path must not contain a NUL character");
  return path;
}

long read_frame(const python_integer &frame) {
  // The range fits a 32-bit long, so the cast loses nothing on platforms where long is that
  // narrow.
  return static_cast<long>(integer(frame, "frame", -999999999, 999999999));
}

files::exr_compression read_map_compression(const std::string &name) {
  try {
    const files::exr_compression c = files::exr_compression_named(name, "compression");
    // A name can be a known compression and still be refused for maps; either failure leaves as an
    // argument_error.
    files::check_map_compression(c, "compression");
    return c;
  } catch (const files::error &e) {
    // The message quotes the name as given: one line, whatever it holds.
    throw argument_error(base::printable(e.what()));
  }
}

}  // namespace qlb_python
