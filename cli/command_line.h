// The lensbend command line: `lensbend COMMAND [options]`.
#pragma once

#include <string>
#include <vector>

#include "files/exr_compression.h"
#include "lens/given.h"
#include "refhost/setup.h"

namespace cli {

// Pixels added on the left and right (x) and at the top and bottom (y).
struct overscan_pixels {
  int x = 0, y = 0;
};

struct options {
  std::string command;  // a command of the table in command_line.cpp; empty with --help alone
  bool help = false;
  bool version = false;  // --version without a command

  // The camera and lens values the options give, and a lens file's
  // (--lens), which the options override.
  lens::given_lens given_lens;
  std::string lens_path;
  lens::given_lens file_lens;
  lens::given_lens lens_in_effect() const { return lens::overriding(file_lens, given_lens); }
  // The module, declaration, camera, parameters and threads of the session;
  // its camera and the lens's five parameters made from given_lens.
  refhost::session_description session;

  int samples = 1;
  std::string output;  // without -o, the command's own (lensbend.png, lensbend.exr)
  bool output_given = false;
  std::string input;     // empty: standard input
  bool quiet = false;    // -q: no summary line, no progress
  bool decimal = false;  // trace: shortest decimals instead of hex floats
  bool echo = false;     // trace: each output line repeats its input first

  // map
  std::string direction;    // redistort or undistort
  std::string frames;       // the table of an animated lens, or empty
  std::string frame_range;  // A-B, or empty: every frame of the table
  // EXR output; map takes lossless ones only.
  files::exr_compression compression = files::exr_compression::zip;
  bool compression_given = false;  // warp: else the input's own is kept

  // render and map: the source grown by this many pixels on each side.
  int overscan_x = 0, overscan_y = 0;
  bool overscan_given = false;
  bool overscan_auto = false;  // map, warp: --overscan auto, the lens's own canvas

  // warp
  std::string image;      // the image (or frame pattern) to warp
  std::string filter;     // empty: the default
  std::string data_type;  // -d: empty keeps the image's

  bool json = false;  // info
  std::string plot;   // info: the PNG to draw, empty for none
  bool fail_on_fold = false;

  // calibrate: the images (or none, with --corners), the grid.
  std::vector<std::string> inputs;
  std::string grid, corners;

  // fit: the other lens (one of the three), what is solved, where, and the
  // largest residual that passes.
  std::string from_map, from_opencv, from_points;
  std::string origin;      // --from-points: bottom-left (default) or top-left
  std::string solve;       // fit, calibrate; empty: the default set
  std::string region;      // WxH+X+Y, or empty: the whole frame
  double fail_above = -1;  // pixels; below 0: none

  // The options as given (names without --), for a command that takes a
  // value from elsewhere unless the user set it.
  std::vector<std::string> given;
  bool was_given(const std::string &name) const {
    for (const std::string &g : given)
      if (g == name) return true;
    return false;
  }

  // Values that are accepted but that the user should hear about, for the
  // command to print before it starts.
  std::vector<std::string> warnings;
};

// "X,Y", two whole numbers of pixels from 0 to 16384. Throws base::error.
overscan_pixels parse_overscan(const std::string &text);

// Throws base::error naming the bad option or value. Nonsense that a
// picture or a file would be made of (negative lens values, an output name
// that is not what is written, an option given twice) is refused for every
// command that makes one; trace, a probe, passes lens values on with a
// warning as a renderer might.
options parse_command_line(int argc, const char *const *argv);

// The session's camera and lens parameters from the lens given: the
// parameters given only, after the declared parameters set by --param.
void set_session_lens(refhost::session_description *session, const lens::given_lens &given);

// With a lens file, " (focal, distortion from lens.json; squeeze from the
// options)" for a summary line; otherwise "".
std::string lens_sources(const options &o, const lens::given_lens &in_effect);

// Prints each warning as one line "lensbend: warning: ..." on stderr.
void print_warnings(const std::vector<std::string> &warnings);

// The help of a command ("" for the overview), every option with its default.
std::string help_text(const std::string &command);

}  // namespace cli
