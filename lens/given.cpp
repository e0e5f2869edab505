/*
 * Merges lens values from several sources, refuses those no lens can have and turns the rest into
 * a description. A given_lens keeps values and origins in two arrays indexed by lens_value;
 * overriding and joined combine two of them and carry each origin along with its value, because
 * the messages are built from it. described is the full path: check_given looks at the values one
 * by one, with_defaults fills in the rest, and for lens_use::lens a trial lens_model has the last
 * word.
 */
#include "lens/given.h"

#include <math.h>

#include "base/error.h"
#include "base/number_text.h"
#include "lens/lens_model.h"

namespace lens {
namespace {

using base::error;

// The fewest digits that read back as the value: what the user typed, most
// often, whatever form it was typed in (and whatever the locale).
std::string shown(float value) { return base::shortest_text(value); }

// Values of which no camera or lens is made when they are below 0.
bool must_not_be_negative(lens_value v) {
  return v == lens_value::focal || v == lens_value::aperture || v == lens_value::aspect ||
         v == lens_value::squeeze;
}

}  // namespace

// The loops below walk this array, so its order decides which of several faults is reported first
// and how sources_text lists the names.
const lens_value all_lens_values[lens_value_count] = {
    lens_value::focal,       lens_value::aperture,   lens_value::aspect,  lens_value::x_offset,
    lens_value::y_offset,    lens_value::distortion, lens_value::squeeze, lens_value::curvature_x,
    lens_value::curvature_y, lens_value::quartic};

const char *const no_lens_text = "no lens can be made of these values";

const char *name_of(lens_value v) {
  // Indexed by the enum's number, so the order must match lens_value; lens_value_named searches
  // the same names.
  static const char *const names[lens_value_count] = {
      "focal",      "aperture", "aspect",      "x_offset",    "y_offset",
      "distortion", "squeeze",  "curvature_x", "curvature_y", "quartic"};
  return names[static_cast<size_t>(v)];
}

std::optional<lens_value> lens_value_named(const std::string &name) {
  for (const lens_value v : all_lens_values)
    if (name == name_of(v)) return v;
  return std::nullopt;
}

// Relies on the enum's order: the camera's values are 0 to 4 and distortion is 5.
bool is_lens_parameter(lens_value v) { return static_cast<size_t>(v) >= 5; }

void given_lens::set(lens_value v, float value, value_origin from) {
  values[static_cast<size_t>(v)] = value;
  origins[static_cast<size_t>(v)] = std::move(from);
}

given_lens overriding(given_lens under, const given_lens &over) {
  for (const lens_value v : all_lens_values)
    if (over[v]) under.set(v, *over[v], over.origin(v));
  return under;
}

given_lens joined(given_lens a, const given_lens &b) {
  for (const lens_value v : all_lens_values) {
    if (!b[v]) continue;
    // Equal values are refused too. With the origins described in the header this reads
    // "shots.csv:3: focal given twice (--focal 35, then column focal of shots.csv)".
    if (a[v])
      throw error(b.origin(v).where + name_of(v) + " given twice (" + a.origin(v).given_as +
                  ", then " + b.origin(v).given_as + ")");
    a.set(v, *b[v], b.origin(v));
  }
  return a;
}

std::string sources_text(const given_lens &g) {
  // A list searched in order, so that sources appear as first met: focal and aspect from A with
  // aperture from B gives "focal, aspect from A; aperture from B".
  std::vector<std::pair<std::string, std::string>> groups;  // from, names
  for (const lens_value v : all_lens_values) {
    if (!g[v]) continue;
    const std::string &from = g.origin(v).from;
    auto group = groups.begin();
    while (group != groups.end() && group->first != from) ++group;
    if (group == groups.end()) group = groups.insert(groups.end(), {from, ""});
    group->second += (group->second.empty() ? "" : ", ") + std::string(name_of(v));
  }
  std::string text;
  for (const auto &group : groups)
    text += (text.empty() ? "" : "; ") + group.second + " from " +
            (group.first.empty() ? "the caller" : group.first);
  return text;
}

void check_given(const given_lens &g, lens_use use, std::vector<std::string> *warnings) {
  for (const lens_value v : all_lens_values) {
    if (!g[v]) continue;
    const float value = *g[v];
    const value_origin &from = g.origin(v);
    const std::string what = from.where + from.label;
    std::string fault;
    // Finiteness is tested first, so minus infinity is reported as not finite, not as negative.
    if (!isfinite(value))
      fault = " is not finite (" + shown(value) + ")";
    else if (value < 0 && must_not_be_negative(v))
      fault = " is negative (" + shown(value) + ")";
    if (!fault.empty()) {
      if (use != lens_use::probe)
        throw error(what + fault + ": no lens has one; expected " +
                    (isfinite(value) ? "0 or more" : "a finite number"));
      // Reached only for a probe, the one use that needs warnings to point to a list.
      warnings->push_back(what + fault + ", which no lens has: passed to the shader as given");
      continue;
    }
    if (use == lens_use::lens && value == 0 && must_not_be_negative(v))
      throw error(from.where + no_lens_text + ": " + from.label + " is 0");
  }
}

description with_defaults(const given_lens &g) {
  description d;
  const auto take = [&](lens_value v, float *field) {
    if (g[v]) *field = *g[v];
  };
  take(lens_value::focal, &d.cam.focal);
  take(lens_value::aperture, &d.cam.aperture);
  // Copied as an optional: an aspect not given must stay unset for the image's to stand in.
  d.cam.aspect = g[lens_value::aspect];
  take(lens_value::x_offset, &d.cam.x_offset);
  take(lens_value::y_offset, &d.cam.y_offset);
  take(lens_value::distortion, &d.params.distortion);
  take(lens_value::squeeze, &d.params.squeeze);
  take(lens_value::curvature_x, &d.params.curvature_x);
  take(lens_value::curvature_y, &d.params.curvature_y);
  take(lens_value::quartic, &d.params.quartic);
  return d;
}

description described(const given_lens &g, int width, int height, lens_use use,
                      std::vector<std::string> *warnings, const std::string &where) {
  check_given(g, use, warnings);
  description d = with_defaults(g);
  d.width = width;
  d.height = height;
  if (use == lens_use::lens) {
    // Built only to ask whether it is degenerate. A focal of 1e20 passes check_given, but its
    // square, 1e40, overflows single precision and is refused here.
    const lens_model model(d);
    if (model.degenerate())
      throw error(where + no_lens_text + " at " + std::to_string(width) + "x" +
                  std::to_string(height) + ": " + model.degenerate_reason());
  }
  return d;
}

}  // namespace lens
