// A lens as the user gave it: each of the ten values set or not, and where it
// came from (an option, a table row, a lens file, a Python argument). Every
// way in makes one of these, and one check decides what may be made of it,
// so that a value means the same whichever way it came in.
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <vector>

#include "lens/description.h"

namespace lens {

enum class lens_value {
  focal,
  aperture,
  aspect,
  x_offset,
  y_offset,
  distortion,
  squeeze,
  curvature_x,
  curvature_y,
  quartic
};
constexpr size_t lens_value_count = 10;
extern const lens_value all_lens_values[lens_value_count];

// The name of a value as files, tables and Python write it ("curvature_x").
const char *name_of(lens_value v);
// The value of that name, or none.
std::optional<lens_value> lens_value_named(const std::string &name);
// The five the shader reads from its parameter block (the rest are the
// camera's).
bool is_lens_parameter(lens_value v);

// Where a value came from, for messages.
struct value_origin {
  std::string where;     // "" (an option, an argument), "shots.csv:3: ", "lens.json: "
  std::string label;     // what names it there: "focal", "column focal", "camera.focal"
  std::string given_as;  // for "given twice": "--focal 35", "column focal of shots.csv"
  std::string from;      // for the summary: "the options", "shots.csv", "lens.json"
};

struct given_lens {
  std::optional<float> values[lens_value_count];
  value_origin origins[lens_value_count];

  const std::optional<float> &operator[](lens_value v) const {
    return values[static_cast<size_t>(v)];
  }
  const value_origin &origin(lens_value v) const { return origins[static_cast<size_t>(v)]; }
  void set(lens_value v, float value, value_origin from);
};

// `over`'s values replace `under`'s: an option or a table column over a lens
// file.
given_lens overriding(given_lens under, const given_lens &over);
// A value that both give is an error naming both: an option and a table
// column.
given_lens joined(given_lens a, const given_lens &b);

// Which values came from where, for a summary line: "focal, distortion from
// lens.json; squeeze from the options". "" when nothing was given.
std::string sources_text(const given_lens &g);

// What is made of the lens, which decides what is refused.
enum class lens_use {
  probe,    // trace: what the renderer would be handed, with a warning
  picture,  // render: a lens of zeros renders unbent (the host warns)
  lens,     // map, info, Python: the lens itself, so there must be one
};

// The one check of what is given. Negative or non-finite focal, aperture,
// aspect or squeeze, or a non-finite value of any kind: an error, but for a
// probe a warning appended and the value passed on as given. For `lens`, a
// focal, aperture, aspect or squeeze of 0 too ("no lens can be made of these
// values"). Throws base::error, the value's origin first.
void check_given(const given_lens &g, lens_use use, std::vector<std::string> *warnings);

// The values given, the defaults (focal 35, aperture 36, squeeze 1, the
// image's aspect, zeros) for the rest, at the default image size.
description with_defaults(const given_lens &g);

// The description at width x height, checked: check_given, and for `lens`
// also a lens that cannot be made at that size (coefficients that are not
// finite in single precision). `where` begins that message ("shots.csv:3: ").
description described(const given_lens &g, int width, int height, lens_use use,
                      std::vector<std::string> *warnings, const std::string &where = "");

// The first words of every "no lens" refusal, whichever way the lens came in.
extern const char *const no_lens_text;

}  // namespace lens
