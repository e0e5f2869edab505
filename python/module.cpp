// qulensbend: the shader's lens for Python pipelines, as numpy arrays.
//
// This file is the glue only: each Python object is converted to a plain
// value and checked by arguments.h (whose argument_error pybind11 raises as
// ValueError), results are allocated as numpy arrays that own their memory,
// and the work (work.h) runs with the interpreter's lock released.
#include <math.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <stdio.h>
#include <stdlib.h>

#include <new>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "base/warning.h"
#ifdef QLB_HAVE_EXR
#include "files/st_map_file.h"
#endif
#ifdef QLB_HAVE_FIT
#include "base/error.h"
#include "fit/fit_lens.h"
#endif
#include "base/error.h"
#include "base/text_file.h"
#include "files/output_file.h"
#include "lens/lens_file.h"
#ifdef QLB_HAVE_CALIBRATE
#include "base/error.h"
#include "fit/calibrate.h"
#include "fit/calibration_json.h"
#endif
#include "lens/memory.h"
#include "lens/report.h"
#include "python/arguments.h"
#include "python/work.h"

namespace py = pybind11;

namespace qlb_python {
namespace {

// The library's warnings (threads that could not be started) as Python
// warnings, at the line that called: a filter that makes warnings errors
// raises it from that call.
void warn_in_python(const std::string &message) {
  // The work runs with the interpreter's lock released, so the lock is taken again before any
  // Python call. gil_scoped_acquire also works on a thread that already holds it, so the sink can
  // be called from either state.
  py::gil_scoped_acquire hold;
  // PyErr_WarnEx returns a negative value when a filter turned the warning into an exception,
  // which is then pending in Python. error_already_set picks that exception up, so it has to be
  // built while the lock is held; it then unwinds through the library code that issued the
  // warning.
  if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) < 0) throw py::error_already_set();
}

// The name as the type itself records it, for error messages only: 'str' for a string,
// 'numpy.ndarray' for an array, where the module is part of the name.
std::string type_name(py::handle h) { return Py_TYPE(h.ptr())->tp_name; }

// Converts without throwing: a bad object comes back with `number` false and its type named, so
// that read_lens can raise one error that also names the argument. No Python error is left pending
// on any path, as a stale one would surface in a later, unrelated call.
python_number number_of(py::handle h) {
  python_number n;
  // Strings and bytes convert to float in Python; as a lens value they are
  // a mistake.
  if (PyUnicode_Check(h.ptr()) || PyBytes_Check(h.ptr()) || !PyNumber_Check(h.ptr()) ||
      PyComplex_Check(h.ptr())) {
    n.number = false;
    n.type = type_name(h);
    return n;
  }
  // Goes through the object's own conversion, so Python ints, numpy scalars and other objects with
  // __float__ are taken as well as floats.
  n.value = PyFloat_AsDouble(h.ptr());
  // -1.0 is both PyFloat_AsDouble's error value and a perfectly good number. An x_offset of -1
  // arrives here with no error pending and is kept; only -1.0 together with a pending error is a
  // failure.
  if (n.value == -1.0 && PyErr_Occurred()) {
    // An integer too large for a double, or a __float__ that fails.
    PyErr_Clear();
    // For 10**400 the message's type reads "int that does not convert to float", which tells it
    // apart from an object that was no number to begin with.
    n.number = false;
    n.type = type_name(h) + " that does not convert to float";
  }
  return n;
}

// Takes what Python itself accepts as an index: int, numpy integers and bool (as 0 or 1). A float
// is refused even when it is whole, so a width of 1920.0 is reported as a float and not quietly
// truncated. Like number_of, it reports through the returned fields and leaves no Python error
// pending.
python_integer integer_of(py::handle h) {
  python_integer i;
  // PyNumber_Index returns a new reference, or null with a TypeError set. The test before it skips
  // the call for objects that are not numbers; in that case no error is set and the PyErr_Clear
  // below does nothing.
  PyObject *index = PyNumber_Check(h.ptr()) ? PyNumber_Index(h.ptr()) : nullptr;
  if (!index) {
    PyErr_Clear();
    i.integer = false;
    i.type = type_name(h);
    return i;
  }
  int overflow = 0;
  // A value outside 64 bits raises nothing here: `overflow` becomes 1 or -1 and v is -1. For 2**63
  // the result is therefore value -1 with overflow set, so a reader has to look at `overflow`
  // before it trusts `value`.
  const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
  // The reference from PyNumber_Index is ours to drop, and only after the conversion has read the
  // object.
  Py_DECREF(index);
  i.value = v;
  i.overflow = overflow != 0;
  return i;
}

// The shortest decimal that reads back as the same float, written as Python
// writes that decimal: repr(Lens) evaluates to the same lens.
// Python's float() of the text, unlike strtod, ignores the locale.
std::string float_text(float f) { return py::repr(py::float_(py::str(base::shortest_text(f)))); }

// The C++ side of Lens. It holds the checked single-precision values and no image size, has no
// setters, and builds a model anew for each call in at(). Because nothing changes after
// construction, a method may copy what it needs and then let other Python threads run.
class python_lens {
 public:
  // read_lens throws argument_error for a value it refuses, so the constructor fails and no Lens
  // with unchecked values comes to exist.
  explicit python_lens(const lens_arguments &a) : v_(read_lens(a)) {}
  // Makes no check of its own: the values must already have been through the check in arguments.h,
  // as those from read_lens_json have.
  explicit python_lens(lens_values v) : v_(std::move(v)) {}

  const lens_values &values() const { return v_; }
  // The camera's aspect, or None: the image's width over height at each call.
  py::object aspect() const {
    // Widening a float to Python's double is exact, so the number handed out converts back to the
    // same float when it is given to Lens again.
    if (v_.cam.aspect) return py::float_(*v_.cam.aspect);
    return py::none();
  }

  // The keywords are those of the constructor, and an absent aspect is written as None, so
  // evaluating the text goes through the same checks as a lens typed by hand.
  std::string repr() const {
    const lens::camera &c = v_.cam;
    const lens::parameters &p = v_.params;
    return "Lens(focal=" + float_text(c.focal) + ", aperture=" + float_text(c.aperture) +
           ", aspect=" + (c.aspect ? float_text(*c.aspect) : std::string("None")) +
           ", x_offset=" + float_text(c.x_offset) + ", y_offset=" + float_text(c.y_offset) +
           ", distortion=" + float_text(p.distortion) + ", squeeze=" + float_text(p.squeeze) +
           ", curvature_x=" + float_text(p.curvature_x) +
           ", curvature_y=" + float_text(p.curvature_y) + ", quartic=" + float_text(p.quartic) +
           ")";
  }

  // Every method that needs an image size comes through here, which makes it the one place where
  // width and height are checked. It throws before any result is allocated, and it resolves an
  // absent aspect for this size alone: the stored values stay as they were.
  lens::lens_model at(py::handle width, py::handle height) const {
    return read_image(v_, integer_of(width), integer_of(height));
  }

 private:
  lens_values v_;
};

using double_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// points as an (N, 2) C-contiguous float64 array, checked.
double_array points_of(py::handle points, bool single) {
  // Converted without asking for a dtype, so that the caller's own dtype is still visible to the
  // check below. A list of pairs becomes an array here; something numpy cannot convert gives an
  // empty handle.
  py::array any = py::array::ensure(points);
  if (!any) throw argument_error("points must be an array-like of shape (N, 2)");
  // Copied because array_shape wants int64_t extents, whatever integer type numpy uses for them.
  // `a.shape` points into this vector, which must therefore outlive the call to read_points_shape.
  std::vector<int64_t> shape(any.shape(), any.shape() + any.ndim());
  array_shape a;
  a.ndim = static_cast<int>(any.ndim());
  a.shape = shape.data();
  a.kind = any.dtype().kind();
  a.dtype = py::str(any.dtype());
  // Called for what it throws; the count it returns is not needed here. It has to come before the
  // conversion below, because a forced cast would accept complex numbers and drop their imaginary
  // parts, or turn bools into 0 and 1.
  read_points_shape(a);
  // As double_array::ensure converts, but a conversion that ran out of
  // memory (a huge broadcast array) stays numpy's MemoryError, which says
  // how much it needed.
  namespace npy = py::detail;
  // PyArray_FromAny takes over the reference to the dtype, hence release(): keeping it as well
  // would drop it twice. The two zeros put no limit on the number of dimensions. C order makes the
  // data run x0, y0, x1, y1, which the workers rely on. An array that already fits can come back
  // as it is, not copied, so the result is only ever read.
  PyObject *raw = npy::npy_api::get().PyArray_FromAny_(
      any.ptr(), py::dtype::of<double>().release().ptr(), 0, 0,
      npy::npy_api::NPY_ARRAY_ENSUREARRAY_ | npy::npy_api::NPY_ARRAY_C_CONTIGUOUS_ |
          npy::npy_api::NPY_ARRAY_FORCECAST_,
      nullptr);
  if (!raw) {
    // Running out of memory is not a fault of the argument, so numpy's own exception goes on to
    // the caller. Any other failure is cleared first and then raised as a ValueError; left
    // pending, it would clash with that one.
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
    PyErr_Clear();
    throw argument_error("points could not be read as float64");
  }
  // FromAny returned a new reference, so it is stolen: borrowing would add one more and leak the
  // array.
  const double_array xy = py::reinterpret_steal<double_array>(raw);
  // Runs on the converted values, since only now are they known to be doubles in C order. An empty
  // (0, 2) array passes a count of 0.
  check_points(xy.data(), static_cast<size_t>(xy.shape(0)), single);
  return xy;
}

py::array_t<double> undistort_points_py(const python_lens &self, py::handle points,
                                        py::handle width, py::handle height, py::handle threads) {
  // Arguments are read in a fixed order: image size, threads, then points. The cheap checks come
  // first, so a bad width is reported before a large array is converted.
  const lens::lens_model m = self.at(width, height);
  const int n_threads = read_threads(integer_of(threads));
  // `true` because the forward mapping rounds raster positions to float: 1e300 is finite as a
  // double but would become infinite there, so it is refused up front.
  const double_array xy = points_of(points, true);
  const size_t n = static_cast<size_t>(xy.shape(0));
  py::array_t<double> out({static_cast<py::ssize_t>(n), py::ssize_t{2}});
  // The raw pointers are taken while the lock is held, and the work sees nothing but them. `xy`
  // and `out` stay in scope around the block and keep that memory alive.
  const double *in = xy.data();
  double *o = out.mutable_data();
  {
    // The braces matter: the lock is taken back at the closing one, before `out` is returned,
    // since handling a Python object needs it. Holding the lock during the work would also block
    // warn_in_python if a thread other than this one had to warn.
    py::gil_scoped_release release;
    qlb_python::undistort_points(m, in, n, o, n_threads);
  }
  return out;
}

py::tuple distort_points_py(const python_lens &self, py::handle points, py::handle width,
                            py::handle height, py::handle threads) {
  const lens::lens_model m = self.at(width, height);
  const int n_threads = read_threads(integer_of(threads));
  // `false` because the inverse mapping takes its points in double precision, so a point needs to
  // be finite only as a double.
  const double_array xy = points_of(points, false);
  const size_t n = static_cast<size_t>(xy.shape(0));
  py::array_t<double> out({static_cast<py::ssize_t>(n), py::ssize_t{2}});
  // One flag for each point, in the same order as the rows of `out`. Both arrays are allocated
  // before the lock is released, because creating a Python object needs it.
  py::array_t<bool> ok(static_cast<py::ssize_t>(n));
  const double *in = xy.data();
  double *o = out.mutable_data();
  bool *k = ok.mutable_data();
  {
    py::gil_scoped_release release;
    qlb_python::distort_points(m, in, n, o, k, n_threads);
  }
  return py::make_tuple(out, ok);
}

lens::direction direction_of(py::handle direction) {
  // Tested explicitly because the cast to std::string below would also accept bytes.
  if (!PyUnicode_Check(direction.ptr()))
    throw argument_error("direction must be 'redistort' or 'undistort', got " +
                         type_name(direction));
  return read_direction(direction.cast<std::string>());
}

lens::overscan overscan_of(py::handle overscan) {
  python_integer ox, oy;
  size_t count = 0;
  // Strings and bytes are sequences to Python. Without the exclusion, "12" would count as two
  // items and be reported as having bad elements, not as the wrong kind of argument.
  if (PySequence_Check(overscan.ptr()) && !PyUnicode_Check(overscan.ptr()) &&
      !PyBytes_Check(overscan.ptr())) {
    const py::sequence items = py::reinterpret_borrow<py::sequence>(overscan);
    // A wrong number of items is not refused here: the count goes on to read_overscan, with ox and
    // oy left at zero, so that the rule and its message stay in arguments.h. The items are read
    // only when there are exactly two.
    count = items.size();
    if (count == 2) {
      ox = integer_of(items[0]);
      oy = integer_of(items[1]);
    }
  } else {
    throw argument_error("overscan must be two integers (x, y), got " + type_name(overscan));
  }
  return read_overscan(count, ox, oy);
}

py::array_t<float> stmap_py(const python_lens &self, py::handle width, py::handle height,
                            py::handle direction, py::handle overscan, py::handle threads) {
  const lens::lens_model m = self.at(width, height);
  const lens::direction dir = direction_of(direction);
  const lens::overscan o = overscan_of(overscan);
  const int n_threads = read_threads(integer_of(threads));
  // An undistort map with overscan is the grown canvas.
  const int map_w = lens::map_width(m, dir, o), map_h = lens::map_height(m, dir, o);
  // Widened to numpy's index type because the shape list below takes that type, and a narrowing
  // int would not fit it.
  const py::ssize_t W = map_w, H = map_h;
  // Measured on the map and not on the image. Undistorting 1920 x 1080 with overscan (100, 50)
  // makes a map of 2120 x 1180, at three floats a pixel about 30 million bytes. It has to be asked
  // before `out` is allocated, because that allocation can succeed and the process still end while
  // the pages are filled.
  const std::string shortfall =
      stmap_memory_shortfall(map_w, map_h, lens::available_memory_bytes());
  if (!shortfall.empty()) {
    // Raised by hand, as std::bad_alloc would reach Python without the sentence that says what is
    // short.
    PyErr_SetString(PyExc_MemoryError, shortfall.c_str());
    throw py::error_already_set();
  }
  // Rows come first, as numpy images have them: (height, width, 3).
  py::array_t<float> out({H, W, py::ssize_t{3}});
  float *data = out.mutable_data();
  bool complete;
  {
    py::gil_scoped_release release;
    // The result is carried out of the block and acted on after it, so the exception for an
    // incomplete map is thrown with the lock held again. pybind11 turns std::bad_alloc into
    // MemoryError, and the partly filled array is dropped with `out`.
    complete = qlb_python::stmap(m, dir, o, data, n_threads);
  }
  if (!complete) throw std::bad_alloc();
  return out;
}

#ifdef QLB_HAVE_EXR
// Sets the Python exception and then throws the C++ one that carries it, so the interpreter's lock
// must be held. OSError is given the message alone, so its errno is None.
[[noreturn]] void raise_os_error(const files::error &e) {
  PyErr_SetString(PyExc_OSError, e.what());
  throw py::error_already_set();
}

// The map as lensbend map writes it, through the same writer: the file
// appears whole or not at all.
void write_stmap_py(const python_lens &self, py::handle path, py::handle width, py::handle height,
                    py::handle direction, py::handle overscan, py::handle frame,
                    py::handle compression, py::handle threads) {
  std::string name;
  try {
    // fsdecode turns str, bytes and os.PathLike alike into one str, using the file system's
    // encoding for bytes. The lambda-free lookup through the os module keeps Python's own rules
    // for what counts as a path.
    name = py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
  } catch (const py::error_already_set &) {
    throw argument_error("path must be a str, bytes or os.PathLike, got " + type_name(path));
  }
  // Outside the try, so that its argument_error for an empty name or a NUL character keeps its own
  // message.
  name = read_path(name);
  const lens::lens_model m = self.at(width, height);
  // Gathers what the writer has to know beyond the lens itself. It is filled completely, with each
  // value checked, before the output is opened, so a bad argument leaves the file system
  // untouched.
  files::st_map_file how;
  how.dir = direction_of(direction);
  how.over = overscan_of(overscan);
  // None means a lens that is not animated: `frame` is then never read as an integer and how.frame
  // keeps its default. Frame 0 is a real frame, which is why the test is for None and not for
  // zero.
  how.animated = !frame.is_none();
  if (how.animated) how.frame = read_frame(integer_of(frame));
  if (!PyUnicode_Check(compression.ptr()))
    throw argument_error("compression must be a str such as 'zip', got " + type_name(compression));
  how.compression = read_map_compression(compression.cast<std::string>());
  how.threads = read_threads(integer_of(threads));
  const std::string shortfall =
      write_stmap_memory_shortfall(m.desc().width, m.desc().height, lens::available_memory_bytes());
  // An empty text means it fits. Otherwise MemoryError is raised before the output file or the
  // planes are made.
  if (!shortfall.empty()) {
    PyErr_SetString(PyExc_MemoryError, shortfall.c_str());
    throw py::error_already_set();
  }
  try {
    // Checked before the map is made, as lensbend map does.
    const files::output_file output(name);
    // Covers both making the map and writing it, none of which touches a Python object. When
    // either throws, unwinding destroys `release` before the handler below is entered, so the lock
    // is held again by the time raise_os_error calls Python.
    py::gil_scoped_release release;
    const lens::st_planes planes = lens::st_map(m, how.dir, how.over, how.threads);
    files::write_exr(output, files::st_map_exr(planes, m.desc(), how));
  } catch (const files::error &e) {
    raise_os_error(e);
  }
}
#endif

// The report, as the very JSON text lensbend info --json prints, read by
// Python's json module: the dict is what the tool says.
py::object info_py(const python_lens &self, py::handle width, py::handle height,
                   py::handle threads) {
  const lens::lens_model m = self.at(width, height);
  const int n_threads = read_threads(integer_of(threads));
  // Declared outside the block so that the text outlives it: the JSON is made without the lock,
  // but json.loads needs the lock back.
  std::string text;
  {
    py::gil_scoped_release release;
    text = lens::report_json(lens::make_report(m, n_threads));
  }
  return py::module_::import("json").attr("loads")(text);
}

#if defined(QLB_HAVE_FIT) || defined(QLB_HAVE_CALIBRATE)
// A solve's answer as Python has it: the Lens of the values the solve
// rounded to float, and its report, the command's JSON read by json.loads.
py::tuple lens_and_report(const lens::description &out, const std::string &report) {
  // The solve's floats go back through the same constructor check as a lens typed by a user, so an
  // answer that the check refuses raises argument_error and is not returned. Widening float to
  // double and rounding back gives the same float, so the detour changes no value. The lock must
  // be held, as Python objects are made here.
  lens_arguments a;
  a.focal = lens_arguments::number(out.cam.focal);
  a.aperture = lens_arguments::number(out.cam.aperture);
  // An absent aspect stays absent, so the returned Lens still follows the image's width over
  // height at each call.
  a.aspect_given = out.cam.aspect.has_value();
  if (a.aspect_given) a.aspect = lens_arguments::number(*out.cam.aspect);
  a.x_offset = lens_arguments::number(out.cam.x_offset);
  a.y_offset = lens_arguments::number(out.cam.y_offset);
  a.distortion = lens_arguments::number(out.params.distortion);
  a.squeeze = lens_arguments::number(out.params.squeeze);
  a.curvature_x = lens_arguments::number(out.params.curvature_x);
  a.curvature_y = lens_arguments::number(out.params.curvature_y);
  a.quartic = lens_arguments::number(out.params.quartic);
  return py::make_tuple(python_lens(a), py::module_::import("json").attr("loads")(report));
}
#endif

#ifdef QLB_HAVE_FIT
// fit_points: the lens values named in `solve` fitted to pairs of points,
// the report the very JSON that `lensbend fit --json` prints.
py::tuple fit_points_py(py::handle distorted, py::handle undistorted, py::handle width,
                        py::handle height, py::handle solve, py::handle region, py::handle threads,
                        const python_lens &start) {
  // Builds the starting lens at the image size, which also checks width and height. Its
  // description is the start of the fit.
  const lens::lens_model m = start.at(width, height);
  const int n_threads = read_threads(integer_of(threads));
  std::string names;
  // Both forms end as one comma-separated text for a single parser: ['distortion', 'quartic']
  // becomes "distortion,quartic". An empty sequence becomes "", and parse_solved decides about it
  // and about unknown names.
  if (PyUnicode_Check(solve.ptr())) {
    names = solve.cast<std::string>();
  } else if (PySequence_Check(solve.ptr()) && !PyBytes_Check(solve.ptr())) {
    for (const py::handle item : py::reinterpret_borrow<py::sequence>(solve)) {
      if (!PyUnicode_Check(item.ptr()))
        throw argument_error("solve must be names of lens values, got " + type_name(item));
      names += (names.empty() ? "" : ",") + item.cast<std::string>();
    }
  } else {
    throw argument_error("solve must be a string or a sequence of names, got " + type_name(solve));
  }
  // The two sides have different precision on purpose: distorted points are stored as floats in
  // fit::sample, so they must be finite in single precision, while undistorted points stay double.
  const double_array d = points_of(distorted, true), u = points_of(undistorted, false);
  // Points are paired by row, row i with row i, so the counts have to agree; the loop below uses
  // the first array's count to index both.
  if (d.shape(0) != u.shape(0))
    throw argument_error("distorted and undistorted must hold as many points: " +
                         std::to_string(d.shape(0)) + " and " + std::to_string(u.shape(0)));
  fit::fit_request q;
  // The description carries the image size as well as the lens values, and the region below is
  // parsed against that size.
  q.start = m.desc();
  // The request and its solver each have a thread count of their own, and both get the caller's.
  q.threads = n_threads;
  q.solve.threads = n_threads;
  q.solve.robust_scale_px = 1;  // points may hold outliers
  std::string text;
  try {
    fit::parse_solved(names, q.solve.solved, "solve");
    if (!region.is_none()) {
      if (!PyUnicode_Check(region.ptr()))
        throw argument_error("region must be 'WxH+X+Y' or None, got " + type_name(region));
      q.area =
          fit::parse_region(region.cast<std::string>(), q.start.width, q.start.height, "region");
      // Set only after parse_region has returned, so the flag is never true with an area that
      // failed to parse.
      q.has_region = true;
    }
    const size_t n = static_cast<size_t>(d.shape(0));
    // A copy in plain C++ memory, so the fit can run without the lock and without looking at the
    // numpy arrays.
    std::vector<fit::sample> samples(n);
    const double *dp = d.data(), *up = u.data();
    // Row i lies at 2i and 2i + 1 in each array: point 3 is at 6 and 7. The casts to float cannot
    // make an infinity, because points_of has already checked the distorted points in single
    // precision.
    for (size_t i = 0; i < n; ++i)
      samples[i] = fit::sample{static_cast<float>(dp[2 * i]), static_cast<float>(dp[2 * i + 1]),
                               up[2 * i], up[2 * i + 1]};
    fit::fit_result r;
    {
      py::gil_scoped_release release;
      // The samples are moved into the fit and must not be used afterwards.
      r = fit::fit_samples(q, std::move(samples));
    }
    text = fit::fit_json(r, q, "points");
    return lens_and_report(r.lens, text);
  } catch (const base::error &e) {
    // Failures of the parsers and of the fit itself both arrive as base::error, so either reaches
    // Python as ValueError with its message unchanged.
    throw argument_error(e.what());
  }
}
#endif

// The same for a message that comes from another kind of exception. It stands outside the EXR
// condition because reading and saving lens files need it in every build.
[[noreturn]] void raise_os_error(const std::string &message) {
  PyErr_SetString(PyExc_OSError, message.c_str());
  throw py::error_already_set();
}

// fspath, unlike the fsdecode used by write_stmap, leaves bytes as bytes, and these are then
// refused by the str test. For an object that is no path at all, Python's own TypeError from
// fspath goes on to the caller.
std::string path_of(py::handle path) {
  const py::object text = py::module_::import("os").attr("fspath")(path);
  if (!PyUnicode_Check(text.ptr()))
    throw argument_error("path must be a str or an os.PathLike of one, got " + type_name(text));
  return text.cast<std::string>();
}

python_lens lens_from_json(py::handle text) {
  if (!PyUnicode_Check(text.ptr()))
    throw argument_error("text must be a str, got " + type_name(text));
  return python_lens(read_lens_json(text.cast<std::string>(), "lens JSON"));
}

python_lens lens_from_file(py::handle path) {
  const std::string name = path_of(path);
  std::string text;
  // Only the reading is inside the try: a file that cannot be read is an OSError. The text is
  // parsed after it, so a file that reads well but holds a bad lens raises argument_error, whose
  // message begins with the file's name.
  try {
    text = base::read_text_file(name, "lens file");
  } catch (const base::error &e) {
    raise_os_error(e.what());
  }
  return python_lens(read_lens_json(text, name));
}

// Writes no image size, in contrast to lens_save, since a Lens has none of its own.
std::string lens_to_json(const python_lens &self) {
  return lens::lens_file_json(self.values().cam, self.values().params);
}

// Written whole, through a temporary file renamed over the target: a reader
// never sees half a lens.
void lens_save(const python_lens &self, py::handle path, py::handle width, py::handle height) {
  const std::string name = path_of(path);
  // at() is called for its checks and for the size as plain ints, and it throws before anything is
  // written. The text itself is made from the stored values and not from this description, so an
  // aspect that was never given is not recorded as if it had been.
  const lens::description d = self.at(width, height).desc();
  const std::string text =
      lens::lens_file_json(self.values().cam, self.values().params, d.width, d.height);
  try {
    files::write_file(name, text.data(), text.size());
  } catch (const std::runtime_error &e) {
    raise_os_error(e.what());
  }
}
#ifdef QLB_HAVE_CALIBRATE
// "COLSxROWS" or (cols, rows).
fit::grid_size grid_of(py::handle grid) {
  // The text form may throw base::error, which the try block around the call in calibrate_py turns
  // into ValueError.
  if (PyUnicode_Check(grid.ptr())) return fit::parse_grid(grid.cast<std::string>());
  // The length is asked only of something known to be a sequence, as py::len would throw Python's
  // own error for the rest. A wrong length falls through to the one message at the end.
  if (PySequence_Check(grid.ptr()) && !PyBytes_Check(grid.ptr()) && py::len(grid) == 2) {
    const python_integer c = integer_of(grid[py::int_(0)]), r = integer_of(grid[py::int_(1)]);
    // The flags are read before the values, because an integer that overflowed holds -1 and a
    // non-integer holds 0. The upper limit of 1000 makes both casts to int exact and keeps cols
    // times rows at 1,000,000 or less.
    if (c.integer && r.integer && !c.overflow && !r.overflow && c.value >= 2 && r.value >= 2 &&
        c.value <= 1000 && r.value <= 1000)
      return fit::grid_size{static_cast<int>(c.value), static_cast<int>(r.value)};
  }
  throw argument_error(
      "grid must be 'COLSxROWS' or (cols, rows): the inner corners, each 2 to 1000, got " +
      std::string(py::str(grid)));
}

// One view's corners: (cols rows, 2), (cols rows, 1, 2) as OpenCV returns
// them, or (rows, cols, 2); row by row, in this module's pixel coordinates.
// A corner not found may be NaN (both coordinates): it is left out.
fit::grid_view view_of(py::handle corners, fit::grid_size grid, size_t index, int width,
                       int height) {
  // Begins each of this view's errors, so that the caller can tell which of many views is at
  // fault.
  const std::string what = "corners[" + std::to_string(index) + "]";
  py::array any = py::array::ensure(corners);
  if (!any) throw argument_error(what + " must be an array of corner points");
  const int64_t n = static_cast<int64_t>(grid.cols) * grid.rows;
  // The three accepted shapes differ only in how the same numbers are grouped. For a 9x6 grid n is
  // 54, and the shapes are (54, 2), (54, 1, 2) and (6, 9, 2), rows before columns in the last. In
  // C order all three lay out corner (i, j) at the same place, so one loop below reads them all.
  const bool flat = any.ndim() == 2 && any.shape(0) == n && any.shape(1) == 2;
  const bool opencv =
      any.ndim() == 3 && any.shape(0) == n && any.shape(1) == 1 && any.shape(2) == 2;
  const bool table = any.ndim() == 3 && any.shape(0) == grid.rows && any.shape(1) == grid.cols &&
                     any.shape(2) == 2;
  if (!flat && !opencv && !table) {
    std::string shape;
    for (py::ssize_t d = 0; d < any.ndim(); ++d)
      shape += (d ? ", " : "") + std::to_string(any.shape(d));
    throw argument_error(what + " has shape (" + shape + "); a " + std::to_string(grid.cols) + "x" +
                         std::to_string(grid.rows) + " grid's view is (" + std::to_string(n) +
                         ", 2), (" + std::to_string(n) + ", 1, 2) or (" +
                         std::to_string(grid.rows) + ", " + std::to_string(grid.cols) + ", 2)");
  }
  // Tested on the original dtype, because the conversion to float64 below is forced and would let
  // bools or complex numbers through.
  if (any.dtype().kind() != 'f' && any.dtype().kind() != 'i' && any.dtype().kind() != 'u')
    throw argument_error(what + " must hold numbers, got " + std::string(py::str(any.dtype())));
  const double_array xy = double_array::ensure(any);
  if (!xy) throw argument_error(what + " could not be read as float64");
  // The view is named by its index until calibrate_py replaces that with a name from the caller.
  fit::grid_view view{std::to_string(index), {}};
  const double *p = xy.data();
  for (int j = 0; j < grid.rows; ++j)
    for (int i = 0; i < grid.cols; ++i) {
      // Row by row, two numbers to a corner: with 9 columns, corner i = 2, j = 1 is point 11, so k
      // is 22 and its y is at 23. The cast makes the product size_t arithmetic.
      const size_t k = 2 * (static_cast<size_t>(j) * grid.cols + i);
      const double x = p[k], y = p[k + 1];
      // Both coordinates must be NaN for a corner to count as not found. With only one NaN it goes
      // on to the next test, where a comparison with NaN is false, and the negated condition
      // raises the error.
      if (isnan(x) && isnan(y)) continue;
      // The frame's edges belong to it: in a 1920 wide frame x = 1920 is accepted, since
      // coordinates are measured at pixel borders and not at centres.
      if (!(x >= 0 && x <= width && y >= 0 && y <= height))
        throw argument_error(what + ": corner i " + std::to_string(i) + ", j " + std::to_string(j) +
                             " (" + base::general_text(x, 9) + ", " + base::general_text(y, 9) +
                             ") lies outside the " + std::to_string(width) + "x" +
                             std::to_string(height) + " frame");
      // Each corner carries its own grid indices, so leaving some out does not shift the ones that
      // follow.
      view.corners.push_back(fit::board_corner{i, j, x, y});
    }
  return view;
}

// calibrate: the lens values named in `solve` with each view's pose, the
// report the very JSON that `lensbend calibrate --json` prints.
py::tuple calibrate_py(py::handle corners, py::handle grid_arg, py::handle width, py::handle height,
                       py::handle solve, py::handle names, const python_lens &start) {
  const lens::lens_model m = start.at(width, height);
  // A reference into m, which therefore has to live until the end of this function.
  const lens::description &d = m.desc();
  // Built as in fit_points_py: a string is passed on as it is, a sequence is joined with commas.
  std::string solved;
  if (PyUnicode_Check(solve.ptr())) {
    solved = solve.cast<std::string>();
  } else if (PySequence_Check(solve.ptr()) && !PyBytes_Check(solve.ptr())) {
    for (const py::handle item : py::reinterpret_borrow<py::sequence>(solve)) {
      if (!PyUnicode_Check(item.ptr()))
        throw argument_error("solve must be names of lens values, got " + type_name(item));
      solved += (solved.empty() ? "" : ",") + item.cast<std::string>();
    }
  } else {
    throw argument_error("solve must be a string or a sequence of names, got " + type_name(solve));
  }
  try {
    fit::calibration_problem p;
    p.start = d;
    // The grid has to be read before the views, because view_of checks each view's shape against
    // it and uses its columns to find a corner.
    p.grid = grid_of(grid_arg);
    p.solve = fit::parse_calibration_unknowns(solved);
    // A single array with the views along its first axis also passes, as numpy arrays are
    // sequences: each item is then one view. A string is refused here so that its characters are
    // not taken for views.
    if (PyUnicode_Check(corners.ptr()) || PyBytes_Check(corners.ptr()) ||
        !PySequence_Check(corners.ptr()))
      throw argument_error("corners must be a sequence of views, each an array of its corners");
    const py::sequence views = py::reinterpret_borrow<py::sequence>(corners);
    for (size_t v = 0; v < views.size(); ++v)
      p.views.push_back(view_of(views[v], p.grid, v, d.width, d.height));
    if (!names.is_none()) {
      // A string is refused although it is a sequence: with two views, '01' would otherwise pass
      // the length test and name them by its characters. The length test also keeps the index
      // below within p.views.
      if (PyUnicode_Check(names.ptr()) || !PySequence_Check(names.ptr()) ||
          py::len(names) != p.views.size())
        throw argument_error("names must be one string per view (" +
                             std::to_string(p.views.size()) + ")");
      size_t v = 0;
      for (const py::handle n : py::reinterpret_borrow<py::sequence>(names)) {
        if (!PyUnicode_Check(n.ptr()))
          throw argument_error("names must be strings, got " + type_name(n));
        p.views[v++].name = n.cast<std::string>();
      }
    }
    fit::calibration c;
    {
      py::gil_scoped_release release;
      // By now the problem holds only plain C++ copies of the corners and names, so no Python
      // object is read while the lock is released.
      c = fit::calibrate(p);
    }
    const std::string text = fit::calibration_json(c, p.solve);
    return lens_and_report(c.lens, text);
  } catch (const base::error &e) {
    throw argument_error(e.what());
  }
}
#endif

}  // namespace
}  // namespace qlb_python

// A Lens made by Lens.__new__ alone (no __init__) holds no lens: pybind11
// would hand its methods uninitialised memory. Every function that takes a
// Lens takes it through this caster, which refuses such an object.
namespace pybind11 {
namespace detail {
template <>
class type_caster<qlb_python::python_lens> : public type_caster_base<qlb_python::python_lens> {
 public:
  // The base class finds the C++ object; this adds the test that its constructor has run.
  // Returning false lets pybind11 report an ordinary argument mismatch, while the throw below
  // gives the caller a TypeError that explains what happened.
  bool load(handle src, bool convert) {
    if (!type_caster_base<qlb_python::python_lens>::load(src, convert)) return false;
    // The `false` makes a missing entry come back empty where it would otherwise throw, so that
    // case shares the message below. The holder is constructed as part of __init__, which makes
    // its flag the sign that the object was really made.
    const value_and_holder v_h =
        reinterpret_cast<instance *>(src.ptr())->get_value_and_holder(typeinfo, false);
    if (!v_h || !v_h.holder_constructed())
      throw type_error(
          "this Lens was never made (Lens.__new__ without __init__): make one with "
          "qulensbend.Lens(...)");
    return true;
  }
};
}  // namespace detail
}  // namespace pybind11

PYBIND11_MODULE(qulensbend, module) {
  using namespace qlb_python;
  // Set first, so that the sink is in place before any function of the module can be called and
  // have something to warn about.
  base::set_warning_sink(warn_in_python);
  // Lens(...) from its ten arguments, as Python objects: the constructor and
  // unpickling (a lens crosses to worker processes as its values).
  auto make_lens = [](py::handle focal, py::handle aperture, py::handle aspect, py::handle x_offset,
                      py::handle y_offset, py::handle distortion, py::handle squeeze,
                      py::handle curvature_x, py::handle curvature_y, py::handle quartic) {
    // Captures nothing, so the lambdas below can keep copies of it. Every way of giving ten Python
    // values ends here: the constructor, unpickling, and the start values of fit_points and
    // calibrate, which therefore share one set of checks.
    lens_arguments a;
    a.focal = number_of(focal);
    a.aperture = number_of(aperture);
    // None is singled out before number_of sees it, as it would be marked there as not a number
    // and refused.
    a.aspect_given = !aspect.is_none();
    if (a.aspect_given) a.aspect = number_of(aspect);
    a.x_offset = number_of(x_offset);
    a.y_offset = number_of(y_offset);
    a.distortion = number_of(distortion);
    a.squeeze = number_of(squeeze);
    a.curvature_x = number_of(curvature_x);
    a.curvature_y = number_of(curvature_y);
    a.quartic = number_of(quartic);
    return python_lens(a);
  };
  module.doc() =
      "The quLensBend shader's lens: points and ST-maps, bit for bit what the shader renders.\n\n"
      "Image points are pixel coordinates as OpenCV and OpenImageIO use them: origin at the\n"
      "top-left corner, x to the right, y down, the centre of pixel (i, j) at (i + 0.5, j + 0.5).";
  module.attr("__version__") = QLB_VERSION;
  module.attr("max_side") = max_side;

  py::class_<python_lens>(module, "Lens",
                          "A camera and the shader's five lens parameters.\n\n"
                          "Values are rounded to single precision, as the shader reads them.\n"
                          "focal, aperture and the offsets in one unit (aperture is the film\n"
                          "width). aspect None: the width over height of each call's image.")
      .def(py::init(make_lens), py::arg("focal") = 35.0, py::arg("aperture") = 36.0,
           py::arg("aspect") = py::none(), py::arg("x_offset") = 0.0, py::arg("y_offset") = 0.0,
           py::arg("distortion") = 0.0, py::arg("squeeze") = 1.0, py::arg("curvature_x") = 0.0,
           py::arg("curvature_y") = 0.0, py::arg("quartic") = 0.0)
      .def_property_readonly("focal", [](const python_lens &l) { return l.values().cam.focal; })
      .def_property_readonly("aperture",
                             [](const python_lens &l) { return l.values().cam.aperture; })
      .def_property_readonly("aspect", &python_lens::aspect)
      .def_property_readonly("x_offset",
                             [](const python_lens &l) { return l.values().cam.x_offset; })
      .def_property_readonly("y_offset",
                             [](const python_lens &l) { return l.values().cam.y_offset; })
      .def_property_readonly("distortion",
                             [](const python_lens &l) { return l.values().params.distortion; })
      .def_property_readonly("squeeze",
                             [](const python_lens &l) { return l.values().params.squeeze; })
      .def_property_readonly("curvature_x",
                             [](const python_lens &l) { return l.values().params.curvature_x; })
      .def_property_readonly("curvature_y",
                             [](const python_lens &l) { return l.values().params.curvature_y; })
      .def_property_readonly("quartic",
                             [](const python_lens &l) { return l.values().params.quartic; })
      .def("__repr__", &python_lens::repr)
      // Every pickle protocol (0 and 1 as well) and copy.copy: a Lens is
      // made again by calling its class with its ten values, which round
      // trip bit for bit (floats are exact as Python floats).
      .def("__reduce__",
           [](py::object self) {
             // The reference points into `self`, which is alive for the whole call. The cast goes
             // through the caster above, so a Lens that was never initialised is refused here too.
             const python_lens &l = self.cast<const python_lens &>();
             const lens::camera &c = l.values().cam;
             const lens::parameters &p = l.values().params;
             // The class is taken from the object and not named, so a subclass is made again as
             // itself. The values are positional and have to stand in the order of the
             // constructor's arguments: camera first, then the lens parameters.
             return py::make_tuple(
                 self.attr("__class__"),
                 py::make_tuple(c.focal, c.aperture, l.aspect(), c.x_offset, c.y_offset,
                                p.distortion, p.squeeze, p.curvature_x, p.curvature_y, p.quartic));
           })
      // The state of pickles written before __reduce__, read back.
      .def(py::pickle(
          [](const python_lens &l) {
            const lens::camera &c = l.values().cam;
            const lens::parameters &p = l.values().params;
            // The same ten values in the same order as __reduce__ gives, and the order in which
            // the reader below passes them to make_lens.
            return py::make_tuple(c.focal, c.aperture, l.aspect(), c.x_offset, c.y_offset,
                                  p.distortion, p.squeeze, p.curvature_x, p.curvature_y, p.quartic);
          },
          [make_lens](const py::tuple &t) {
            // Checked before the items are indexed. The values then go through make_lens, so a
            // state with a bad value raises the same error as the constructor.
            if (t.size() != 10) throw argument_error("a pickled Lens holds ten values");
            return make_lens(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9]);
          }))
      .def("undistort_points", &undistort_points_py, py::arg("points"), py::arg("width"),
           py::arg("height"), py::kw_only(), py::arg("threads") = 0,
           "Distorted image points (N, 2) of a width x height image to the undistorted points\n"
           "they show (float64 (N, 2)): exactly the shader's bend of each point's eye ray.\n"
           "Each coordinate is first rounded to single precision (the shader's raster\n"
           "positions are floats; pixel centres i + 0.5 are exact). threads: 0 is every core.")
      .def("distort_points", &distort_points_py, py::arg("points"), py::arg("width"),
           py::arg("height"), py::kw_only(), py::arg("threads") = 0,
           "Undistorted image points (N, 2) to the distorted points that show them.\n"
           "Returns (points float64 (N, 2), ok bool (N,)); ok is False, and the point NaN,\n"
           "where the inverse did not converge to 1e-4 pixel or the point lies beyond a\n"
           "fold of the lens.")
      .def("stmap", &stmap_py, py::arg("width"), py::arg("height"),
           py::arg("direction") = "redistort", py::arg("overscan") = py::make_tuple(0, 0),
           py::kw_only(), py::arg("threads") = 0,
           "The ST-map of a width x height image as float32 (height, width, 3): s, t and the\n"
           "valid mask, row 0 the top row; bit for bit the R, G and A of `lensbend map`.\n"
           "direction 'redistort': for each distorted pixel, where to sample the undistorted\n"
           "image; 'undistort': for each undistorted pixel, where to sample the plate.\n"
           "overscan (x, y): redistort, s and t of a source grown by x pixels left and\n"
           "right, y top and bottom; undistort, the map of the undistorted canvas grown so,\n"
           "(height + 2y, width + 2x, 3).")
      .def_static("from_json", &lens_from_json, py::arg("text"),
                  "The lens of a lens file's text (as `lensbend info --json` and the lens files\n"
                  "of `lensbend --lens` hold it): values left out take the defaults, an aspect\n"
                  "left out is None; a size in it is ignored. Numbers are read straight to single\n"
                  "precision, so a file written by to_json or save gives the very same lens.")
      .def_static("from_file", &lens_from_file, py::arg("path"),
                  "from_json of the file at path (OSError when it cannot be read).")
      .def("to_json", &lens_to_json,
           "The lens as a lens file's text, each number the shortest that reads back as the\n"
           "same float (whatever the locale); the aspect only when one was given.")
      .def("save", &lens_save, py::arg("path"), py::arg("width"), py::arg("height"),
           "Writes the lens file of this lens at width x height (for `lensbend --lens`),\n"
           "atomically: a temporary file beside it, renamed over it when complete.")
#ifdef QLB_HAVE_EXR
      .def("write_stmap", &write_stmap_py, py::arg("path"), py::arg("width"), py::arg("height"),
           py::arg("direction") = "redistort", py::arg("overscan") = py::make_tuple(0, 0),
           py::kw_only(), py::arg("frame") = py::none(), py::arg("compression") = "zip",
           py::arg("threads") = 0,
           "Writes the ST-map of a width x height image to path as the EXR `lensbend map`\n"
           "writes, byte for byte: 32-bit float R, G, A (s, t, the valid mask), the\n"
           "lensbend.* attributes that name the lens, direction and overscan (and frame,\n"
           "as lensbend map --frames names each map of an animated lens). compression:\n"
           "'zip' (default), 'zips', 'piz', 'rle' or 'none' (a map takes no lossy one).\n"
           "The file is replaced whole or not at all; OSError names a path that cannot\n"
           "be written, ValueError a bad argument.")
#endif
      .def("info", &info_py, py::arg("width"), py::arg("height"), py::kw_only(),
           py::arg("threads") = 0,
           "The lens's report at width x height, the dict that `lensbend info --json`\n"
           "prints: overscan, overscan_camera, render_overscan, undistorted_plate, crop,\n"
           "folds, fold_fraction, max_displacement_px, ... and version.");
#ifdef QLB_HAVE_FIT
  module.def(
      "fit_points",
      [make_lens](py::handle distorted, py::handle undistorted, py::handle width, py::handle height,
                  py::handle solve, py::handle region, py::handle threads, py::handle focal,
                  py::handle aperture, py::handle aspect, py::handle x_offset, py::handle y_offset,
                  py::handle distortion, py::handle squeeze, py::handle curvature_x,
                  py::handle curvature_y, py::handle quartic) {
        // The start lens is made before anything else is read, so a bad lens keyword is reported
        // ahead of a fault in the points. It holds the values that are not solved as well as the
        // first guess for those that are.
        const python_lens start = make_lens(focal, aperture, aspect, x_offset, y_offset, distortion,
                                            squeeze, curvature_x, curvature_y, quartic);
        return fit_points_py(distorted, undistorted, width, height, solve, region, threads, start);
      },
      py::arg("distorted"), py::arg("undistorted"), py::arg("width"), py::arg("height"),
      py::kw_only(), py::arg("solve") = "distortion,quartic,x_offset,y_offset",
      py::arg("region") = py::none(), py::arg("threads") = 0, py::arg("focal") = 35.0,
      py::arg("aperture") = 36.0, py::arg("aspect") = py::none(), py::arg("x_offset") = 0.0,
      py::arg("y_offset") = 0.0, py::arg("distortion") = 0.0, py::arg("squeeze") = 1.0,
      py::arg("curvature_x") = 0.0, py::arg("curvature_y") = 0.0, py::arg("quartic") = 0.0,
      "The lens values named in solve fitted to pairs of points of a width x height image:\n"
      "distorted (N, 2) and the undistorted points (N, 2) another lens shows there, in this\n"
      "module's pixel coordinates (origin top-left, pixel centres at i + 0.5). The other\n"
      "values (and the start of the solved ones) are the keywords, as Lens takes them.\n"
      "A robust (Cauchy) loss of 1 pixel keeps outliers from pulling the solve.\n"
      "Returns (Lens, report): the report is the dict `lensbend fit --json` prints\n"
      "(camera, lens, width, height, solved, samples, rms_px, max_px, max_at, p95_px,\n"
      "region; frame with a region). max_at is in the maps' convention (origin\n"
      "bottom-left), as lensbend reports it. region: 'WxH+X+Y' (X, Y from the top-left).");
#endif
#ifdef QLB_HAVE_CALIBRATE
  module.def(
      "calibrate",
      [make_lens](py::handle corners, py::handle grid, py::handle width, py::handle height,
                  py::handle solve, py::handle names, py::handle focal, py::handle aperture,
                  py::handle aspect, py::handle x_offset, py::handle y_offset,
                  py::handle distortion, py::handle squeeze, py::handle curvature_x,
                  py::handle curvature_y, py::handle quartic) {
        // As in fit_points, the lens keywords are checked first and then serve both as fixed
        // values and as the start of the solved ones; the views are converted only after that.
        const python_lens start = make_lens(focal, aperture, aspect, x_offset, y_offset, distortion,
                                            squeeze, curvature_x, curvature_y, quartic);
        return calibrate_py(corners, grid, width, height, solve, names, start);
      },
      py::arg("corners"), py::arg("grid"), py::arg("width"), py::arg("height"), py::kw_only(),
      py::arg("solve") = fit::default_calibration_unknowns, py::arg("names") = py::none(),
      py::arg("focal") = 35.0, py::arg("aperture") = 36.0, py::arg("aspect") = py::none(),
      py::arg("x_offset") = 0.0, py::arg("y_offset") = 0.0, py::arg("distortion") = 0.0,
      py::arg("squeeze") = 1.0, py::arg("curvature_x") = 0.0, py::arg("curvature_y") = 0.0,
      py::arg("quartic") = 0.0,
      "The lens from views of a checkerboard of grid = 'COLSxROWS' or (cols, rows) inner\n"
      "corners in a width x height frame: corners holds one array per view, (cols rows, 2)\n"
      "row by row, (cols rows, 1, 2) as cv2.findChessboardCorners gives them, or\n"
      "(rows, cols, 2), in this module's pixel coordinates (origin top-left, pixel centres at\n"
      "i + 0.5: add 0.5 to OpenCV's); a corner not found may be NaN. The values named in\n"
      "solve (from distortion, quartic, curvature_x, curvature_y, squeeze, x_offset,\n"
      "y_offset and focal, the last from three views or more) are solved with each view's\n"
      "pose; the others (and the start of the solved ones) are the keywords, as Lens takes\n"
      "them. names: one per view for the report (default '0', '1', ...).\n"
      "Returns (Lens, report): the report is the dict `lensbend calibrate --json` prints\n"
      "(camera, lens, width, height, solved, rms_px, max_px, max_at, views, coverage), the\n"
      "errors in pixels of the distorted image from the exact single-precision lens.");
#endif
}
