// The Python module's argument reader under arbitrary values, and the work
// behind it on whatever it accepts. The input holds, bit for bit, what the
// binding hands the reader after converting Python objects: the ten lens
// numbers (or "not a number"), the image size, direction (its text also as
// write_stmap's compression and path), overscan, thread
// count, the points array's shape and dtype kind and its values.
//
// A rejected argument must come back as qlb_python::argument_error with a
// one-line message naming an argument; accepted arguments must never crash
// the library, and give finite forward points, finite converged inverse
// points (NaN where not ok), and maps whose valid pixels are finite.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "python/arguments.h"
#include "python/work.h"

namespace {

void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_python_arguments: %s: %s\n", what, detail.c_str());
  abort();
}

struct bytes {
  const uint8_t *p;
  size_t n;
  template <class T>
  T take() {
    T v{};
    const size_t k = n < sizeof v ? n : sizeof v;
    memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
};

qlb_python::python_integer integer(bytes &in, uint8_t flags) {
  qlb_python::python_integer i;
  i.value = in.take<int64_t>();
  i.integer = !(flags & 1);
  i.overflow = flags & 2;
  if (!i.integer) i.type = "float";
  return i;
}

// What a message may start with: the arguments the reader names.
void check_message(const qlb_python::argument_error &e) {
  const std::string m = e.what();
  static const char *const names[] = {
      "focal ",      "aperture ",   "aspect ",      "x_offset ",    "y_offset ",
      "distortion ", "squeeze ",    "curvature_x ", "curvature_y ", "quartic ",
      "width ",      "height ",     "points",       "direction ",   "overscan ",
      "threads ",    "compression", "path ",        "frame ",       "no lens can be made"};
  bool named = false;
  for (const char *n : names) named = named || m.compare(0, strlen(n), n) == 0;
  if (!named || m.find('\n') != std::string::npos) fail("not a one-line named message", m);
}

void run(bytes in) {
  using namespace qlb_python;
  const uint16_t flags = in.take<uint16_t>();
  lens_arguments a;
  python_number *values[] = {&a.focal,       &a.aperture,   &a.aspect,  &a.x_offset,
                             &a.y_offset,    &a.distortion, &a.squeeze, &a.curvature_x,
                             &a.curvature_y, &a.quartic};
  for (int k = 0; k < 10; ++k) {
    values[k]->value = in.take<double>();
    if (flags & (1u << k)) {
      values[k]->number = false;
      values[k]->type = "str";
    }
  }
  a.aspect_given = flags & (1u << 10);
  const uint8_t int_flags = in.take<uint8_t>();
  const python_integer width = integer(in, int_flags);
  const python_integer height = integer(in, int_flags >> 2);
  const uint8_t direction_kind = in.take<uint8_t>();
  std::string direction = direction_kind == 0   ? "redistort"
                          : direction_kind == 1 ? "undistort"
                                                : "";
  if (direction_kind > 1)
    for (uint8_t k = in.take<uint8_t>() % 16; k > 0 && in.n; --k) direction += in.take<char>();
  // write_stmap's text arguments, read from the same text: a compression's
  // name and a path.
  for (const auto &reader : {+[](const std::string &t) { read_map_compression(t); },
                             +[](const std::string &t) { read_path(t); }}) {
    try {
      reader(direction);
    } catch (const argument_error &e) {
      check_message(e);
    }
  }
  const size_t overscan_count = in.take<uint8_t>() % 4;
  const python_integer ox = integer(in, int_flags >> 4), oy = integer(in, int_flags >> 6);
  const python_integer threads = integer(in, 0);
  try {
    read_frame(threads);  // write_stmap's frame, from the same integer
  } catch (const argument_error &e) {
    check_message(e);
  }
  array_shape shape;
  int64_t extents[4] = {};
  shape.ndim = in.take<uint8_t>() % 4;
  for (int k = 0; k < shape.ndim; ++k) extents[k] = in.take<int64_t>();
  shape.shape = extents;
  shape.kind = in.take<char>();
  shape.dtype = "fuzz";

  const lens_values v = read_lens(a);
  const lens::lens_model m = read_image(v, width, height);
  // The fuzzer's threads: a few at most, whatever the input asks for.
  const int n_threads = read_threads(threads) % 4 + 1;
  const size_t n = read_points_shape(shape);
  // The points: what is left of the input, as many as the shape says (up to
  // a bound), zeros past the end.
  std::vector<double> xy(2 * (n < 4096 ? n : 4096), 0.0);
  const size_t count = xy.size() / 2;
  for (double &c : xy) c = in.take<double>();

  try {
    check_points(xy.data(), count, true);
    std::vector<double> out(xy.size());
    undistort_points(m, xy.data(), count, out.data(), n_threads);
    for (size_t i = 0; i < out.size(); ++i)
      if (!isfinite(out[i])) fail("forward gave a non-finite point", std::to_string(i / 2));
  } catch (const argument_error &e) {
    check_message(e);
  }
  check_points(xy.data(), count, false);
  std::vector<double> out(xy.size());
  std::unique_ptr<bool[]> ok(new bool[count]);
  distort_points(m, xy.data(), count, out.data(), ok.get(), n_threads);
  for (size_t i = 0; i < count; ++i)
    if (ok[i] != (isfinite(out[2 * i]) && isfinite(out[2 * i + 1])))
      fail("inverse point not finite exactly where ok", std::to_string(i));

  const lens::direction dir = read_direction(direction);
  const lens::overscan o = read_overscan(overscan_count, ox, oy);
  // An undistort map with overscan is the grown canvas.
  const size_t pixels =
      static_cast<size_t>(lens::map_width(m, dir, o)) * lens::map_height(m, dir, o);
  if (pixels > 4096) return;
  std::vector<float> st(pixels * 3);
  if (!stmap(m, dir, o, st.data(), n_threads)) fail("no scratch rows", "");
  for (size_t i = 0; i < pixels; ++i) {
    const float s = st[3 * i], t = st[3 * i + 1], valid = st[3 * i + 2];
    if (valid != 0 && valid != 1) fail("mask neither 0 nor 1", std::to_string(i));
    if (valid == 1 && !(isfinite(s) && isfinite(t)))
      fail("valid pixel not finite", std::to_string(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    run(bytes{data, size});
  } catch (const qlb_python::argument_error &e) {
    check_message(e);
  }
  return 0;
}
