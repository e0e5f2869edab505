// Lens files: a lens's values as JSON, for the tools and Python to pass on.
//
//   {"camera": {"focal": 35, "aperture": 36, "aspect": 1.7777778,
//               "x_offset": 0, "y_offset": 0},
//    "lens": {"distortion": 0.1, "squeeze": 1, "curvature_x": 0,
//             "curvature_y": 0, "quartic": 0},
//    "width": 1920, "height": 1080}
//
// Every value may be left out (it is then not given: the default, or for the
// aspect the image's). An unknown key inside "camera" or "lens" is an error
// naming it; other top-level keys are ignored, so that the report of
// `lensbend info --json` (whose camera also names width and height) and the
// JSON of the other tools are lens files too. Numbers are read from their
// text straight to single precision (no double in between) and written as
// the shortest text that reads back as the same float, so a file round-trips
// bit for bit, whatever the locale.
#pragma once

#include <optional>
#include <string>

#include "lens/given.h"

namespace lens {

struct lens_file {
  // Each value's origin: "FILE: " and "camera.focal", from FILE.
  given_lens values;
  std::optional<int> width, height;  // 1 to 16384
};

// Reads a lens file from its text; `name` begins every error ("lens.json: ").
// Throws base::error: text that is not JSON, not an object, an unknown or
// repeated key in camera or lens, a value that is no number (or no whole
// number for a size), a number beyond single precision. The values are not
// checked here: they pass the one check (check_given) with the rest.
lens_file parse_lens_file(const std::string &text, const std::string &name);

// Reads the file at path (base::read_text_file), errors naming the path.
lens_file read_lens_file(const std::string &path);

// The lens file of a camera and lens (the aspect written only when given),
// with the size when given. Every value must be finite.
std::string lens_file_json(const camera &cam, const parameters &params,
                           std::optional<int> width = std::nullopt,
                           std::optional<int> height = std::nullopt);

}  // namespace lens
