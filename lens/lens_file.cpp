/*
 * Reads JSON text into a lens_file and writes a camera and lens back as such text. lens_reader
 * builds no tree: as the parser reports each event, it keeps a stack of the open containers with
 * the last key met in each, value_name turns that stack into a name such as "camera.focal", and
 * scalar checks the value and stores it. The camera's own sizes are set aside until finish, which
 * must run after the parse because the top-level sizes may come later in the file. The first fault
 * met throws, with the file's name in front.
 */
#include "lens/lens_file.h"

#include <math.h>
#include <string.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text_file.h"

namespace lens {
namespace {

using base::error;
using json = nlohmann::json;

// Also keeps the cast of a size to int in scalar within range.
constexpr int largest_side = 16384;

// These two lists only word the unknown-key message; is_camera_key and is_lens_key decide, so a
// new key has to go in both places.
const char *const camera_keys = "focal, aperture, aspect, x_offset, y_offset, width, height";
const char *const lens_keys = "distortion, squeeze, curvature_x, curvature_y, quartic";

// A number as the parser met it: a whole number's value, or a fraction's
// text (read here to single precision directly, never through a double).
struct json_number {
  // Tells which fields count: negative and magnitude when true, text when false.
  bool whole = false;
  bool negative = false;
  uint64_t magnitude = 0;
  std::string text;
};

// Reads the file as its parser walks it: the values of "camera" and "lens"
// and the sizes, anything else skipped whatever it holds.
class lens_reader : public nlohmann::json_sax<json> {
 public:
  explicit lens_reader(const std::string &name) : name_(name), where_(name + ": ") {}
  lens_file result;

  // A null does not mean "not given": under a known name it is refused like a string.
  bool null() override { return scalar("null", nullptr); }
  bool boolean(bool) override { return scalar("true or false", nullptr); }
  bool string(string_t &) override { return scalar("a string", nullptr); }
  bool binary(binary_t &) override { return scalar("binary data", nullptr); }
  bool number_integer(number_integer_t v) override {
    json_number n;
    n.whole = true;
    n.negative = v < 0;
    // Subtracting as unsigned gives the right magnitude even for the lowest 64-bit integer, whose
    // negation would overflow as signed.
    n.magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return scalar("a number", &n);
  }
  bool number_unsigned(number_unsigned_t v) override {
    json_number n;
    n.whole = true;
    n.magnitude = v;
    return scalar("a number", &n);
  }
  // The parser's double is ignored, since rounding twice could end on a neighbouring float. Whole
  // numbers too long for 64 bits arrive here too.
  bool number_float(number_float_t, const string_t &text) override {
    json_number n;
    n.text = text;
    return scalar("a number", &n);
  }

  bool start_object(std::size_t) override {
    // Checked before the push, while the top of the stack still holds the key this object belongs
    // to.
    if (!stack_.empty()) container("an object");
    stack_.push_back({});
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (stack_.empty()) throw error(where_ + "expected a JSON object, found an array");
    container("an array");
    // An array's level keeps an empty key, and objects inside it sit deeper, so a "camera" in an
    // ignored array is not taken for the file's own.
    stack_.push_back({});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool key(string_t &k) override {
    stack_.back().key = k;
    const size_t depth = stack_.size();
    // insert comes last in the condition, so only these four names are recorded and ignored keys
    // may repeat.
    if (depth == 1 && (k == "camera" || k == "lens" || k == "width" || k == "height") &&
        !top_keys_.insert(k).second)
      throw error(where_ + "'" + k + "' twice");
    if (depth == 2 && in_section()) {
      const std::string &section = stack_[0].key;
      const bool known = section == "camera" ? is_camera_key(k) : is_lens_key(k);
      if (!known)
        throw error(where_ + section + ": unknown key '" + base::printable(k) + "' (expected " +
                    (section == "camera" ? camera_keys : lens_keys) + ")");
      if (!section_keys_.insert(section + "." + k).second)
        throw error(where_ + section + "." + k + " twice");
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string &,
                   const nlohmann::detail::exception &e) override {
    // "[json.exception.parse_error.101] parse error at line 1, ...": the
    // reason without the library's tag.
    std::string reason = e.what();
    const size_t tag = reason.find("] ");
    if (tag != std::string::npos) reason = reason.substr(tag + 2);
    throw error(where_ + "not a lens file (" + reason + ")");
  }

  void finish() {
    // A camera's own size (info --json writes one) must be the frame's.
    for (const auto *size : {&camera_width_, &camera_height_}) {
      std::optional<int> &frame = size == &camera_width_ ? result.width : result.height;
      const char *name = size == &camera_width_ ? "width" : "height";
      if (!*size) continue;
      // A width of 1920 with a camera.width of 1280 is refused; camera.width alone becomes the
      // file's width.
      if (frame && *frame != **size)
        throw error(where_ + "camera." + name + " " + std::to_string(**size) + " is not the " +
                    name + " " + std::to_string(*frame));
      frame = *size;
    }
  }

 private:
  struct level {
    std::string key;
  };
  std::string name_, where_;
  std::vector<level> stack_;
  std::set<std::string> top_keys_, section_keys_;
  std::optional<int> camera_width_, camera_height_;

  static bool is_camera_key(const std::string &k) {
    return k == "focal" || k == "aperture" || k == "aspect" || k == "x_offset" || k == "y_offset" ||
           k == "width" || k == "height";
  }
  static bool is_lens_key(const std::string &k) {
    return k == "distortion" || k == "squeeze" || k == "curvature_x" || k == "curvature_y" ||
           k == "quartic";
  }
  bool in_section() const {
    return stack_.size() >= 2 && (stack_[0].key == "camera" || stack_[0].key == "lens");
  }
  // The name of the value about to be read, when it is one of ours.
  std::string value_name() const {
    // The depth matters as much as the key: "focal" at the top level, or "width" inside an ignored
    // object, gives "" and is skipped.
    if (stack_.size() == 1) {
      const std::string &k = stack_[0].key;
      if (k == "camera" || k == "lens" || k == "width" || k == "height") return k;
    }
    if (stack_.size() == 2 && in_section()) return stack_[0].key + "." + stack_[1].key;
    return "";
  }

  void container(const char *kind) {
    const std::string name = value_name();
    if (name.empty()) return;
    if (stack_.size() == 1 && (name == "camera" || name == "lens")) {
      if (std::string(kind) == "an object") return;
      throw error(where_ + name + ": expected an object, found " + kind);
    }
    throw error(where_ + name + ": expected a number, found " + kind);
  }

  // n is null for anything but a number; kind only words the messages.
  bool scalar(const char *kind, const json_number *n) {
    // Without this test a file holding just 42 would get "" from value_name and pass as one that
    // gives nothing.
    if (stack_.empty()) throw error(where_ + "expected a JSON object, found " + kind);
    const std::string name = value_name();
    if (name.empty()) return true;
    if (name == "camera" || name == "lens")
      throw error(where_ + name + ": expected an object, found " + kind);
    if (name == "width" || name == "height" || name == "camera.width" || name == "camera.height") {
      // The number must also be written whole: 1920.0 arrives as a fraction and is refused, as are
      // 0 and 16385.
      if (!n || !n->whole || n->negative || n->magnitude < 1 || n->magnitude > largest_side)
        throw error(where_ + name + ": expected a whole number from 1 to " +
                    std::to_string(largest_side));
      const int v = static_cast<int>(n->magnitude);
      if (name == "width") result.width = v;
      if (name == "height") result.height = v;
      if (name == "camera.width") camera_width_ = v;
      if (name == "camera.height") camera_height_ = v;
      return true;
    }
    if (!n) throw error(where_ + name + ": expected a number, found " + kind);
    // The lookup cannot come back empty: key() has let through only known keys, and the sizes,
    // which are no lens_value, returned above.
    result.values.set(*lens_value_named(stack_[1].key), single(*n, name),
                      {where_, name, name_, name_});
    return true;
  }

  // One rounding, to nearest: from the whole number, or from the text.
  float single(const json_number &n, const std::string &name) const {
    if (n.whole) {
      // Rounds once, to the nearest float: 16777217 becomes 16777216. The sign is put on
      // afterwards.
      const float f = static_cast<float>(n.magnitude);
      return n.negative ? -f : f;
    }
    float f = 0;
    const char *end = n.text.data() + n.text.size();
    // from_chars ignores the locale and reports a number too large for a float, such as 1e39, as
    // an error.
    const std::from_chars_result r = std::from_chars(n.text.data(), end, f);
    if (r.ec != std::errc() || r.ptr != end)
      throw error(where_ + name + ": " + n.text + " is beyond single precision");
    return f;
  }
};

// The shortest text that reads back as the same float, in JSON: a negative
// zero keeps its sign as -0.0 (JSON's -0 is a whole number, read as 0).
std::string number_text(float value) {
  // JSON has no infinity or NaN; null keeps the text valid, though lens_reader refuses it as a
  // value.
  if (!isfinite(value)) return "null";
  if (value == 0) return signbit(value) ? "-0.0" : "0";
  // Ample for a float's shortest text: at most nine digits with sign, point and exponent. to_chars
  // adds no terminating zero, so r.ptr marks the end.
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

}  // namespace

lens_file parse_lens_file(const std::string &text, const std::string &name) {
  lens_reader reader(name);
  // The result can be ignored: the handlers return true or throw, and parse_error always throws.
  json::sax_parse(text, &reader);
  reader.finish();
  return reader.result;
}

lens_file read_lens_file(const std::string &path) {
  // The path doubles as the name, so it begins the parse errors and is recorded as the origin of
  // the values.
  return parse_lens_file(base::read_text_file(path, "lens file"), path);
}

std::string lens_file_json(const camera &cam, const parameters &params, std::optional<int> width,
                           std::optional<int> height) {
  std::string camera_text =
      "{\"focal\": " + number_text(cam.focal) + ", \"aperture\": " + number_text(cam.aperture);
  // Leaving the key out keeps "not given" intact when the file is read back.
  if (cam.aspect) camera_text += ", \"aspect\": " + number_text(*cam.aspect);
  camera_text += ", \"x_offset\": " + number_text(cam.x_offset) +
                 ", \"y_offset\": " + number_text(cam.y_offset) + "}";
  std::string text = "{\n  \"camera\": " + camera_text +
                     ",\n  \"lens\": {\"distortion\": " + number_text(params.distortion) +
                     ", \"squeeze\": " + number_text(params.squeeze) +
                     ", \"curvature_x\": " + number_text(params.curvature_x) +
                     ", \"curvature_y\": " + number_text(params.curvature_y) +
                     ", \"quartic\": " + number_text(params.quartic) + "}";
  // Written at the top level and not in the camera, so finish has nothing to compare on reading.
  if (width) text += ",\n  \"width\": " + std::to_string(*width);
  if (height) text += ",\n  \"height\": " + std::to_string(*height);
  return text + "\n}\n";
}

}  // namespace lens
