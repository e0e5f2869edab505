/*
 * Reads argv into one options value, driven by a table of commands and a table of options. The
 * parser finds the command, looks up each option, and calls the entry's apply function, which
 * stores the value in the options. Checks that need the whole line follow: output names,
 * parameters, the lens file laid under the options, and last the session's lens. The help is
 * printed from the same tables, so an entry added there is parsed and documented together. Errors
 * leave through parse_command_line, which makes their text printable.
 */
#include "cli/command_line.h"

#include <stdio.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "cli/checks.h"
#include "files/output_file.h"
#include "lens/given.h"
#include "lens/lens_file.h"
#include "plates/default_filter.h"

#ifdef _WIN32
#define QLB_DEFAULT_MODULE_TEXT "quLensBend.dll beside lensbend.exe"
#else
#define QLB_DEFAULT_MODULE_TEXT "quLensBend.so beside lensbend"
#endif

#ifndef QLB_HAVE_PLATES
// The notes are pasted into string literals in the tables, so each must itself be a literal, even
// when empty. The commands stay listed either way.
#define QLB_WARP_NOTE " (not in this build: no OpenImageIO)"
#else
#define QLB_WARP_NOTE ""
#endif

#ifndef QLB_HAVE_FIT
#define QLB_FIT_NOTE " (not in this build: no Ceres)"
#else
#define QLB_FIT_NOTE ""
#endif

#ifndef QLB_HAVE_EXR
#define QLB_MAP_NOTE " (not in this build: no OpenEXR)"
#else
#define QLB_MAP_NOTE ""
#endif

#ifndef QLB_HAVE_CALIBRATE
#define QLB_CALIBRATE_NOTE " (not in this build: no Ceres, OpenCV or OpenImageIO)"
#else
#define QLB_CALIBRATE_NOTE ""
#endif

namespace cli {
namespace {

using base::error;
using base::parse_boolean;
using base::parse_float;
using base::parse_integer;

// The commands, one a line; the order is the help's. Each has one bit in
// an option's set of commands: its place here.
struct command_entry {
  // What the user types and what commands() looks up, so it must be unique.
  const char *name;
  const char *summary;  // for the help's overview
  // The extensions of the files it makes; none for a probe or a report.
  // Without a default output, -o is optional and checked where it is given.
  std::vector<std::string> writes;
  // Empty where there is no default, but never null: the parser reads its first character.
  const char *default_output;
  lens::lens_use lens;  // what it makes of the lens, which decides what is refused
};

// An entry's position gives its bit. Reordering is harmless to the sets, since they are built from
// names at run time, but it changes the order of the help.
const command_entry all_commands[] = {
    {"render", "render the lens chart to a PNG", {".png"}, "lensbend.png", lens::lens_use::picture},
    {"trace", "print the bent direction of each input direction", {}, "", lens::lens_use::probe},
    {"map",
     "the lens as an ST-map in OpenEXR" QLB_MAP_NOTE,
     {".exr"},
     "lensbend.exr",
     lens::lens_use::lens},
    {"info", "overscan, crop, fold and displacement of the lens", {}, "", lens::lens_use::lens},
    {"fit",
     "this model's nearest lens to another tool's (map, OpenCV, points)" QLB_FIT_NOTE,
     {".json"},
     "",
     lens::lens_use::lens},
    {"calibrate",
     "the lens from photos of a checkerboard (IMAGE... --grid COLSxROWS)" QLB_CALIBRATE_NOTE,
     {".json"},
     "",
     lens::lens_use::lens},
    // warp writes any image format OpenImageIO has: it checks the name itself.
    {"warp", "an image or a sequence through the lens" QLB_WARP_NOTE, {}, "", lens::lens_use::lens},
};
constexpr size_t command_count = sizeof all_commands / sizeof all_commands[0];

using command_set = unsigned;
static_assert(command_count <= 32, "one bit per command");
// Seven commands give 127, the seven lowest bits.
constexpr command_set every_command = (1u << command_count) - 1;

// Takes the place from the address, so c must be an element of all_commands itself, not a copy.
// map, the third entry, gives 1 << 2 = 4.
command_set bit_of(const command_entry &c) {
  return 1u << static_cast<unsigned>(&c - all_commands);
}

// Declared ahead because sized() calls it.
command_set commands(const std::string &names);
// The commands that take an image size: warp takes its image's.
command_set sized() { return every_command & ~commands("warp"); }

// The commands named, space-separated ("render map"), or "every".
command_set commands(const std::string &names) {
  if (names == "every") return every_command;
  command_set set = 0;
  size_t start = 0;
  while (start < names.size()) {
    // Cuts at single spaces: "render map" yields bits 1 and 4, so 5. A doubled space would yield
    // an empty name, which is refused like a misspelt one. After the last name, start lands past
    // the end and the loop stops.
    size_t end = names.find(' ', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    command_set bit = 0;
    for (const command_entry &c : all_commands)
      if (name == c.name) bit = bit_of(c);
    // A misspelt name in the table below, found by the first run of any test.
    if (!bit) throw std::logic_error("option table: no command '" + name + "'");
    set |= bit;
    start = end + 1;
  }
  return set;
}

// One row of the option table, used by both the parser and the help. The parser finds it by name,
// refuses it outside its commands, and hands the value to apply.
struct option_entry {
  // Without the leading dashes; the parser and the help add them.
  const char *name;
  const char *value;  // placeholder, or null for a flag
  // Text for the help alone. The value really used is set elsewhere, so a change of default has to
  // be made in both places.
  const char *default_text;
  const char *help;
  // One bit per command; the option is refused for a command whose bit is not set.
  command_set commands;
  // Stores the value, or throws when it cannot be read. A flag receives an empty string, which its
  // function ignores.
  std::function<void(options &, const std::string &)> apply;
  // The declared parameter the option sets, if any: given twice, by this
  // option or another, it is an error.
  const char *param = nullptr;
};

// The option is passed without dashes and gets them here, for the error message.
float number(const std::string &text, const char *option) {
  return parse_float(text, std::string("--") + option);
}
// The lower bound is 1 for every count, and high keeps the result well within an int.
int count(const std::string &text, const char *option, int high) {
  return static_cast<int>(parse_integer(text, std::string("--") + option, 1, high));
}

// The way in for every lens value from the command line, be it a flag or --param. option names the
// culprit if the number is bad; given_as records what the user wrote and is kept with the value.
void set_lens_value(options &o, lens::lens_value v, const std::string &text,
                    const std::string &option, const std::string &given_as) {
  const std::string name = lens::name_of(v);
  o.given_lens.set(v, parse_float(text, option), {"", name, given_as, "the options"});
}

// The convenience flags for the lens parameters: --curvature-x sets the
// declared parameter curvature_x.
option_entry lens_flag(const char *flag, const char *param, const char *default_text,
                       const char *help) {
  // Dereferenced without a test, so param must be a name that lens_value_named knows. The calls in
  // the option table pass literals.
  const lens::lens_value value = *lens::lens_value_named(param);
  const std::string option = std::string("--") + flag;
  // param is filled in so that --squeeze 1.2 and --param squeeze=1.2 on one line are caught as the
  // same value given twice.
  return {flag,
          "NUMBER",
          default_text,
          help,
          every_command,
          [value, option](options &o, const std::string &v) {
            // The lambda holds its own copies of value and option, since the table outlives this
            // call. The recorded text is rebuilt with a space, so --squeeze=1.2 is noted as
            // --squeeze 1.2.
            set_lens_value(o, value, v, option, option + " " + v);
          },
          param};
}

// The camera's options: --x-offset sets x_offset.
option_entry camera_flag(const char *flag, lens::lens_value value, const char *placeholder,
                         const char *default_text, const char *help) {
  const std::string option = std::string("--") + flag;
  // Unlike lens_flag, this leaves param null: a repeated camera option is recognised by its own
  // name.
  return {flag,
          placeholder,
          default_text,
          help,
          every_command,
          [value, option](options &o, const std::string &v) {
            set_lens_value(o, value, v, option, option + " " + v);
          }};
}

// Built at the first call and kept until the program ends, so the parser may hold pointers into
// it. Building it also runs commands() on each set of names, which is when a wrong name in the
// table throws.
const std::vector<option_entry> &all_options() {
  static const std::vector<option_entry>
      entries =
          {
              {"module", "PATH", QLB_DEFAULT_MODULE_TEXT, "the shader library to load",
               commands("render trace"),
               [](options &o, const std::string &v) { o.session.module_path = v; }},
              {"declaration", "PATH", "the shipped quLensBend.mi", "the shader's declaration file",
               commands("render trace"),
               [](options &o, const std::string &v) { o.session.declaration_path = v; }},
              {"param", "NAME=VALUE", "the declared default",
               "set a declared parameter (vectors, colours: comma-separated)", every_command,
               [](options &o, const std::string &v) {
                 // Only the first = separates, so a value may contain others. A missing name is
                 // refused, while an empty value is passed on.
                 const size_t eq = v.find('=');
                 if (eq == std::string::npos || eq == 0)
                   throw error("--param: expected NAME=VALUE, found '" + v + "'");
                 // A name such as squeeze is stored as a lens value, where it takes part in the
                 // layering with a lens file. Other names go to the session's parameters as text.
                 const std::string name = v.substr(0, eq);
                 // The lens's own five are lens values, whichever way they are given.
                 if (const auto value = lens::lens_value_named(name);
                     value && lens::is_lens_parameter(*value))
                   set_lens_value(o, *value, v.substr(eq + 1), "parameter " + name, "--param " + v);
                 else
                   o.session.params.emplace_back(name, v.substr(eq + 1));
               }},
              lens_flag("distortion", "distortion", "0", "second-order distortion"),
              lens_flag("squeeze", "squeeze", "1", "divides the horizontal distortion"),
              lens_flag("curvature-x", "curvature_x", "0", "extra v^2 term, horizontal"),
              lens_flag("curvature-y", "curvature_y", "0", "extra u^2 term, vertical"),
              lens_flag("quartic", "quartic", "0", "fourth-order distortion"),
              {"enable", "on|off", "on", "off: eye rays pass unchanged", commands("render trace"),
               [](options &o, const std::string &v) {
                 // Called for its error alone: the result is dropped and the text itself becomes
                 // the parameter.
                 parse_boolean(v, "--enable");
                 o.session.params.emplace_back("enable", v);
               },
               "enable"},
              {"split", nullptr, "off",
               "left half through the lens, right half straight (attaches enable)",
               commands("render"), [](options &o, const std::string &) { o.session.split = true; },
               "enable"},
              camera_flag("focal", lens::lens_value::focal, "MM", "35", "focal length"),
              camera_flag("aperture", lens::lens_value::aperture, "MM", "36", "film width"),
              camera_flag("aspect", lens::lens_value::aspect, "RATIO", "width/height",
                          "image width over height"),
              camera_flag("x-offset", lens::lens_value::x_offset, "MM", "0",
                          "distortion centre offset, film x"),
              camera_flag("y-offset", lens::lens_value::y_offset, "MM", "0",
                          "distortion centre offset, film y"),
              {"camera-rotate", "DEG", "0", "internal space = camera space turned about y",
               commands("render trace"),
               [](options &o, const std::string &v) {
                 o.session.rotate_degrees = number(v, "camera-rotate");
               }},
              {"threads", "N", "every core", "threads to work on", every_command,
               [](options &o, const std::string &v) {
                 o.session.threads = count(v, "threads", 1024);
               }},
              {"width", "PIXELS", "1920", "image width (sets the default aspect)", sized(),
               [](options &o, const std::string &v) {
                 // That width was given is noted by the parser, so a lens file's width will not
                 // replace this one.
                 o.session.width = count(v, "width", 16384);
               }},
              {"height", "PIXELS", "1080", "image height (sets the default aspect)", sized(),
               [](options &o, const std::string &v) {
                 o.session.height = count(v, "height", 16384);
               }},
              {"samples", "N", "1", "jittered samples per pixel (1: pixel centres)",
               commands("render"),
               [](options &o, const std::string &v) { o.samples = count(v, "samples", 4096); }},
              {"output", "FILE", "lensbend.png, lensbend.exr",
               "the PNG or EXR to write (also -o FILE); map --frames: map.%04d.exr or "
               "map.####.exr; fit, calibrate: "
               "the lens file (.json), none by default; warp: any image format, plate.%04d.exr "
               "for a sequence",
               commands("render map fit calibrate warp"),
               [](options &o, const std::string &v) {
                 o.output = v;
                 // Tells a typed name from the default the parser fills in later, which matters to
                 // commands whose output is optional.
                 o.output_given = true;
               }},
              {"direction", "redistort|undistort", "none",
               "map: redistort (distorted pixel -> undistorted source) or undistort (the inverse); "
               "fit: "
               "which way the --from-map map goes; warp: which way the image goes",
               commands("map fit warp"), [](options &o, const std::string &v) { o.direction = v; }},
              {"overscan", "X,Y|auto", "0,0",
               "a source grown by X pixels left and right, Y top and bottom: render it (with "
               "--enable off), or map into it; map and warp --direction undistort: the canvas "
               "grown so (auto: by what keeps all of the plate)",
               commands("render map warp"),
               [](options &o, const std::string &v) {
                 // Set for a plain 0,0 too, so an explicit zero can be told from no option.
                 o.overscan_given = true;
                 if (v == "auto") {
                   // The command is already known here, because it has to come before its options.
                   if (o.command == "render") throw error("--overscan auto: render takes X,Y");
                   o.overscan_auto = true;
                   return;
                 }
                 const overscan_pixels p = parse_overscan(v);
                 o.overscan_x = p.x;
                 o.overscan_y = p.y;
               }},
              {"lens", "FILE.json", "none",
               "a lens file: its camera, lens and size, under any option or --frames column",
               commands("render trace map info warp fit"),
               [](options &o, const std::string &v) { o.lens_path = v; }},
              {"frames", "TABLE.csv", "none",
               "map, warp: one map or frame per row of a table (header: frame and any lens "
               "values)",
               commands("map warp"), [](options &o, const std::string &v) { o.frames = v; }},
              {"frame-range", "A-B", "every frame",
               "only frames A to B (of --frames, or of warp's sequence)", commands("map warp"),
               [](options &o, const std::string &v) { o.frame_range = v; }},
              {"compression", "NAME", "map: zip; warp: the input's",
               "EXR compression as oiiotool names it: none, rle, zips, zip, piz (lossless); "
               "pxr24, b44, b44a, dwaa, dwab (lossy: for plates, not for maps)",
               commands("map warp"),
               [](options &o, const std::string &v) {
                 try {
                   o.compression = files::exr_compression_named(v, "--compression");
                   o.compression_given = true;
                 } catch (const files::error &e) {
                   // Turned into the error type used throughout here, which is the one
                   // parse_command_line catches.
                   throw error(e.what());
                 }
               }},
              {"quiet", nullptr, "off", "no summary line and no progress (also -q)",
               commands("render map warp"),
               [](options &o, const std::string &) { o.quiet = true; }},
              {"filter", "NAME", plates::default_filter,
               "warp: OpenImageIO's filter (box, triangle, gaussian, blackman-harris, lanczos3, "
               "keys, mitchell, ...)",
               commands("warp"), [](options &o, const std::string &v) { o.filter = v; }},
              {"data-type", "TYPE", "the image's",
               "warp: the pixel type written (also -d TYPE): uint8, uint16, half, float, ...",
               commands("warp"), [](options &o, const std::string &v) { o.data_type = v; }},
              {"input", "FILE", "standard input", "directions to trace, three numbers a line",
               commands("trace"), [](options &o, const std::string &v) { o.input = v; }},
              {"decimal", nullptr, "off",
               "shortest decimals that read back exactly, not hex floats", commands("trace"),
               [](options &o, const std::string &) { o.decimal = true; }},
              {"echo", nullptr, "off", "each line: the input direction, ->, the traced one",
               commands("trace"), [](options &o, const std::string &) { o.echo = true; }},
              {"json", nullptr, "off", "print the report as one JSON object",
               commands("info fit calibrate"),
               [](options &o, const std::string &) { o.json = true; }},
              {"plot", "FILE", "none",
               "draw the lens (fit: the residual; calibrate: the corners and their errors) to a "
               "PNG",
               commands("info fit calibrate"), [](options &o, const std::string &v) { o.plot = v; }},
              {"fail-on-fold", nullptr, "off", "exit 3 when the lens folds inside the frame",
               commands("info"), [](options &o, const std::string &) { o.fail_on_fold = true; }},
              {"from-map", "ST.exr", "none",
               "fit: an ST-map of the other lens (R = s, G = t from the bottom-left, A = 0: left "
               "out)",
               commands("fit"), [](options &o, const std::string &v) { o.from_map = v; }},
              {"from-opencv", "CALIB.yml", "none",
               "fit: an OpenCV calibration (camera_matrix, distortion_coefficients, image_width, "
               "image_height; YAML or XML)",
               commands("fit"), [](options &o, const std::string &v) { o.from_opencv = v; }},
              {"from-points", "PAIRS.csv",
               "none", "fit: pairs distorted_x,distorted_y,undistorted_x,undistorted_y in pixels",
               commands("fit"), [](options &o, const std::string &v) { o.from_points = v; }},
              {"origin", "bottom-left|top-left", "bottom-left",
               "fit --from-points: bottom-left (the maps', centres at i+0.5) or top-left "
               "(OpenCV's, "
               "centres at integers)",
               commands("fit"), [](options &o, const std::string &v) { o.origin = v; }},
              {"solve", "NAMES",
               "fit: distortion,quartic,x_offset,y_offset; calibrate: distortion,quartic",
               "the values solved, from distortion, quartic, curvature_x, curvature_y, "
               "squeeze, x_offset, y_offset (calibrate: also focal, from three views or more); "
               "the others are the options'",
               commands("fit calibrate"), [](options &o, const std::string &v) { o.solve = v; }},
              {"grid", "COLSxROWS", "none",
               "calibrate: the checkerboard's inner corners (where four squares meet), e.g. 9x6",
               commands("calibrate"), [](options &o, const std::string &v) { o.grid = v; }},
              {"corners", "CORNERS.csv", "none",
               "calibrate: corners found elsewhere (header image,i,j,x,y; pixels, origin "
               "bottom-left) instead of images; needs --width and --height",
               commands("calibrate"), [](options &o, const std::string &v) { o.corners = v; }},
              {"region", "WxH+X+Y", "the frame",
               "fit: solve over this part of the frame only (X, Y from the top-left)",
               commands("fit"), [](options &o, const std::string &v) { o.region = v; }},
              {"fail-above", "PX",
               "none", "fit: exit 3 when the largest residual exceeds PX pixels", commands("fit"),
               [](options &o, const std::string &v) {
                 o.fail_above = base::parse_float(v, "--fail-above");
                 // The negated comparison refuses a NaN as well as a negative number.
                 if (!(o.fail_above >= 0))
                   throw error("--fail-above: expected pixels of 0 or more, found '" + v + "'");
               }},
          };
  return entries;
}

// What a command's own --help says of an option that means something of
// its own there; the overview keeps the option table's words.
struct own_help {
  // Must match an option's name in the table above; a row that matches none is simply not shown.
  const char *option;
  const char *commands;  // as commands() reads them
  const char *help;
  const char *default_text;
};

// The rows of one option name different commands, so at most one applies. An option without a row
// keeps the table's words.
const own_help commands_own_help[] = {
    {"output", "render", "the PNG to write (also -o FILE)", "lensbend.png"},
    {"output", "map",
     "the map to write (also -o FILE); with --frames: map.%04d.exr or map.####.exr",
     "lensbend.exr"},
    {"output", "fit calibrate", "the lens file to write (also -o FILE)", "none"},
    {"output", "warp",
     "the image to write, any format OpenImageIO writes (also -o FILE); plate.%04d.exr or "
     "plate.####.exr for a sequence",
     "none"},
    {"direction", "map",
     "redistort (distorted pixel -> undistorted source) or undistort (the inverse)", "none"},
    {"direction", "fit", "which way the --from-map map goes", "none"},
    {"direction", "warp", "undistort (the plate flattened) or redistort (through the lens again)",
     "none"},
    {"overscan", "render",
     "render a source grown by X pixels left and right, Y top and bottom (with --enable off)",
     "0,0"},
    {"overscan", "map",
     "redistort: s and t of a source grown by X pixels left and right, Y top and bottom; "
     "undistort: the map of the canvas grown so (auto: by what keeps all of the plate)",
     "0,0"},
    {"overscan", "warp",
     "undistort: the canvas grown by X pixels left and right, Y top and bottom (auto: by what "
     "keeps all of the plate); redistort: the canvas read where the format has no data window "
     "(an EXR's is its data window)",
     "0,0"},
    {"compression", "map", "EXR compression as oiiotool names it: none, rle, zips, zip, piz",
     "zip"},
    {"compression", "warp",
     "EXR compression as oiiotool names it: none, rle, zips, zip, piz (lossless); pxr24, b44, "
     "b44a, dwaa, dwab (lossy)",
     "the input's"},
    {"plot", "info", "draw the lens to a PNG", "none"},
    {"plot", "fit", "draw the residual to a PNG", "none"},
    {"plot", "calibrate", "draw the corners and their errors to a PNG", "none"},
    {"solve", "fit",
     "the values solved, from distortion, quartic, curvature_x, curvature_y, squeeze, x_offset, "
     "y_offset; the others are the options'",
     "distortion,quartic,x_offset,y_offset"},
    {"solve", "calibrate",
     "the values solved, from distortion, quartic, curvature_x, curvature_y, squeeze, x_offset, "
     "y_offset, focal (from three views or more); the others are the options'",
     "distortion,quartic"},
};

// Returns a pointer into the table itself, as bit_of needs, or null for a name that is not there.
const command_entry *find_command(const std::string &name) {
  for (const command_entry &c : all_commands)
    if (name == c.name) return &c;
  return nullptr;
}

// 0 serves two callers: to the parser it means an unknown command, to the help it means that no
// command was named.
command_set command_bit(const std::string &command) {
  const command_entry *c = find_command(command);
  return c ? bit_of(*c) : 0;
}

std::string command_names() {
  std::string names;
  for (const command_entry &c : all_commands)
    names += std::string(names.empty() ? "" : " or ") + c.name;
  return names;
}

// " (render)", " (render, map)", ...: nothing for an option of every command.
std::string commands_text(command_set commands) {
  // Set 5, for example, is written as " (render, map)".
  if (commands == every_command) return "";
  std::string text;
  for (const command_entry &c : all_commands)
    if (commands & bit_of(c)) text += (text.empty() ? " (" : ", ") + std::string(c.name);
  return text + ")";
}

// " (did you mean --distortion?)" for a misspelt option, else "". Options of
// the command come first; with none given, any option.
std::string did_you_mean_option(const std::string &name, const std::string &command) {
  // Limited to what the command accepts, so a suggestion is not refused in turn.
  std::vector<std::string> known;
  for (const option_entry &s : all_options())
    if (command.empty() || (s.commands & command_bit(command))) known.push_back(s.name);
  const std::string close = closest_name(name, known);
  return close.empty() ? "" : " (did you mean --" + close + "?)";
}

// The options whose empty value would read as not given.
bool names_a_file_or_range(const std::string &name) {
  for (const char *n :
       {"module", "declaration", "input", "plot", "frames", "frame-range", "from-opencv",
        "from-points", "from-map", "region", "solve", "filter", "data-type"})
    if (name == n) return true;
  return false;
}

// One pass over the arguments, then the checks that need all of them. Options take effect in the
// order typed, but giving the same thing twice is an error, so the order does not change the
// outcome. Throws at the first mistake.
options parse(int argc, const char *const *argv) {
  options o;
  int i = 1;
  // The command is looked for in the first place only. After a leading option, a bare word is an
  // unexpected argument.
  if (i < argc && argv[i][0] != '-') {
    o.command = argv[i++];
    if (!command_bit(o.command)) {
      std::vector<std::string> known;
      for (const command_entry &c : all_commands) known.push_back(c.name);
      const std::string close = closest_name(o.command, known);
      // Names the one close match, or else lists every command.
      throw error("unknown command '" + o.command + "' (" +
                  (close.empty() ? "expected " + command_names() : "did you mean " + close + "?") +
                  ")");
    }
  }
  // What each option or declared parameter was set by, as the user wrote it.
  std::map<std::string, std::string> given;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    const std::string written = arg;
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help, so a wrong option later on the line is still reported.
      o.help = true;
      continue;
    }
    // With a command before it, --version falls through and is refused as an unknown option.
    if (arg == "--version" && o.command.empty()) {
      o.version = true;
      continue;
    }
    // Short forms are replaced only where they stand alone; -oFILE is not split. The typed form
    // stays in written for messages.
    if (arg == "-o") arg = "--output";
    if (arg == "-q") arg = "--quiet";
    if (arg == "-d") arg = "--data-type";
    // warp's one positional argument: the image, or the pattern of a sequence.
    if (o.command == "warp" && o.image.empty() && !arg.empty() && arg[0] != '-') {
      // The first bare word is the image. A second one falls through to the unexpected argument
      // below.
      o.image = arg;
      continue;
    }
    if (o.command == "calibrate" && (arg.empty() || arg[0] != '-')) {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) {
      // Catches a long option typed with one dash: -focal gets the hint --focal. Two-character
      // arguments such as -x get none.
      const std::string hint =
          arg.size() > 2 && arg[0] == '-' ? did_you_mean_option(arg.substr(1), o.command) : "";
      throw error("unexpected argument '" + arg + "'" + hint);
    }
    std::string name = arg.substr(2), value;
    // Cut at the first =, so --param=squeeze=1.2 gives the name param and the value squeeze=1.2.
    const size_t eq = name.find('=');
    const bool inline_value = eq != std::string::npos;
    if (inline_value) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const option_entry *entry = nullptr;
    for (const option_entry &s : all_options())
      if (name == s.name) entry = &s;
    if (!entry)
      throw error("unknown option '--" + name + "'" + did_you_mean_option(name, o.command));
    // Comes after the lookup, so a misspelt option is reported as such even when the command is
    // missing too.
    if (o.command.empty())
      throw error("--" + name + " needs a command first (lensbend " + command_names() + " ...)");
    if (!(entry->commands & command_bit(o.command)))
      throw error("--" + name + " is not an option of " + o.command);
    if (entry->value && !inline_value) {
      if (i + 1 >= argc) throw error("--" + name + " needs a value (" + entry->value + ")");
      // Takes the next argument whatever it begins with, which is what lets --x-offset -0.5 work.
      value = argv[++i];
    } else if (!entry->value && inline_value) {
      throw error("--" + name + " takes no value");
    }
    // An empty file name or range is a mistake (an unset shell variable),
    // not "none given": it would silently mean the default.
    if (value.empty() && entry->value && names_a_file_or_range(name))
      throw error("--" + name + " needs a value (" + entry->value + "), found an empty one");
    // Runs before the test for duplicates. That is harmless, since a duplicate throws and the
    // half-filled options are dropped.
    entry->apply(o, value);
    // The long name without dashes, also for a short form. The lens file's size is later weighed
    // against was_given.
    o.given.push_back(name);

    // A second value for the same thing is a mistake whichever one was
    // meant: both are named.
    std::string what = "--" + name;
    // The key is the thing set, not the option: --enable off, --split and --param enable=on all
    // become "parameter enable" and clash.
    if (entry->param) what = std::string("parameter ") + entry->param;
    // The value is sure to hold a = here, as apply has refused it otherwise.
    if (name == "param") what = "parameter " + value.substr(0, value.find('='));
    const std::string as_given = inline_value || !entry->value ? written : written + " " + value;
    // emplace keeps the earlier entry and returns it, so the message can quote both.
    const auto first = given.emplace(what, as_given);
    if (!first.second)
      throw error(what + " given twice (" + first.first->second + ", then " + as_given + ")");
  }
  if (o.command.empty() && !o.help && !o.version)
    throw error("no command (expected " + command_names() + "; see --help)");
  // Help returns before the remaining checks, so it works on an incomplete line and reads no lens
  // file.
  if (o.help || o.command.empty()) return o;

  // Not null: the name was checked at the start, and an empty one has returned above.
  const command_entry &command = *find_command(o.command);
  // For fit and calibrate the default is empty, and the check below is then skipped unless -o was
  // given. warp lists no extensions and is not checked here at all.
  if (!o.output_given) o.output = command.default_output;
  if (!command.writes.empty() && (o.output_given || *command.default_output))
    check_output_name(o.output, command.name, command.writes);
  // The plot is a PNG whatever the command, and the message names its option instead of --output.
  if (!o.plot.empty()) check_output_name(o.plot, o.command + " --plot", {".png"}, "--plot");
  // A command that makes the lens itself is given the lens alone: there is
  // no block to set.
  if (command.lens == lens::lens_use::lens)
    for (const auto &p : o.session.params)
      throw error("--param " + p.first + ": " + o.command +
                  " takes only the lens's parameters (distortion, squeeze, curvature_x, "
                  "curvature_y, quartic)");
  if (!o.lens_path.empty()) {
    // Read after the whole line, so options win over the file wherever --lens stands among them.
    const lens::lens_file file = lens::read_lens_file(o.lens_path);
    o.file_lens = file.values;
    // The file's size fills in only what was not typed: --width 960 with a file of 1920 x 1080
    // gives 960 x 1080.
    if (file.width && !o.was_given("width")) o.session.width = *file.width;
    if (file.height && !o.was_given("height")) o.session.height = *file.height;
  }
  // Needs the file's values in place, as it judges the options and the file together. Its warnings
  // are collected for the caller to print.
  lens::check_given(o.lens_in_effect(), command.lens, &o.warnings);
  // Comes last, when every source of a lens value is known.
  set_session_lens(&o.session, o.lens_in_effect());
  return o;
}

}  // namespace

// Both numbers are whole and from 0 to 16384: "100,50" gives x 100 and y 50. The word auto is not
// known here; the option handles it first.
overscan_pixels parse_overscan(const std::string &text) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos)
    throw error("--overscan: expected X,Y (whole pixels), found '" + text + "'");
  overscan_pixels p;
  p.x = static_cast<int>(parse_integer(text.substr(0, comma), "--overscan X", 0, 16384));
  p.y = static_cast<int>(parse_integer(text.substr(comma + 1), "--overscan Y", 0, 16384));
  return p;
}

// Copies the lens into what the session is built from. The camera is written whole, defaults
// included, while the lens parameters are appended to params as text. A second call on the same
// session therefore adds entries and does not replace the earlier ones.
void set_session_lens(refhost::session_description *session, const lens::given_lens &given) {
  const lens::description d = lens::with_defaults(given);
  session->focal = d.cam.focal;
  session->aperture = d.cam.aperture;
  session->aspect = d.cam.aspect;
  session->x_offset = d.cam.x_offset;
  session->y_offset = d.cam.y_offset;
  // Only the parameters given: the others keep the declaration's defaults.
  // Hexadecimal text reads back as the very float.
  for (const lens::lens_value v : lens::all_lens_values) {
    if (!lens::is_lens_parameter(v) || !given[v]) continue;
    // Ample for a float in %a form: the longest, such as -0x1.fffffep+127, has 16 characters.
    char text[32];
    snprintf(text, sizeof text, "%a", static_cast<double>(*given[v]));
    session->params.emplace_back(lens::name_of(v), text);
  }
}

options parse_command_line(int argc, const char *const *argv) {
  // Messages quote what the user typed: a newline or an escape in an
  // argument must not break the one line or reach the terminal as a control.
  try {
    return parse(argc, argv);
  } catch (const error &e) {
    // Only this error type is rewritten; the logic_error for a wrong name in the tables passes
    // through unchanged.
    throw error(base::printable(e.what()));
  }
}

// Empty without a lens file, since every value then comes from the options or the defaults.
// in_effect is passed separately, so a caller may describe another lens than the one in o.
std::string lens_sources(const options &o, const lens::given_lens &in_effect) {
  if (o.lens_path.empty()) return "";
  const std::string sources = lens::sources_text(in_effect);
  return sources.empty() ? "" : " (" + sources + ")";
}

// Written to stderr, which keeps stdout for the results, and one line each, since printable text
// holds no raw newline.
void print_warnings(const std::vector<std::string> &warnings) {
  for (const std::string &w : warnings)
    fprintf(stderr, "lensbend: warning: %s\n", base::printable(w).c_str());
}

// An empty command gives the overview of all commands and options; a name gives that command's
// usage and its own options. The name is not checked here: an unknown one would list every option.
std::string help_text(const std::string &command) {
  std::string text;
  if (command.empty()) {
    for (const command_entry &c : all_commands) {
      std::string usage =
          std::string(text.empty() ? "usage: " : "       ") + "lensbend " + c.name + " [options]";
      // Pads to column 35 but leaves at least one space: the line for render has 32 characters and
      // grows to 35, that for calibrate has 35 and grows to 36.
      usage.resize(std::max<size_t>(usage.size() + 1, 35), ' ');
      text += usage + c.summary + "\n";
    }
    text +=
        "       lensbend COMMAND --help     the options of a command\n"
        "       lensbend --version          this release and the shader's version\n\n"
        "Numbers may be decimal or C99 hexadecimal floats (0x1.99999ap-4).\n\noptions:\n";
  } else if (command == "warp") {
    text =
        "usage: lensbend warp --direction undistort|redistort IN -o OUT [options]\n"
        "IN and OUT: any image OpenImageIO reads and writes (EXR, DPX, TIFF, PNG, JPEG); "
        "plate.%04d.exr or plate.####.exr for a sequence\n\noptions:\n";
  } else {
    text = command == "calibrate"
               ? "usage: lensbend calibrate IMAGE... --grid COLSxROWS [options]\n"
                 "       lensbend calibrate --corners CORNERS.csv --grid COLSxROWS --width W "
                 "--height H [options]\n\noptions:\n"
               : "usage: lensbend " + command + " [options]\n\noptions:\n";
  }
  // Zero in the overview, which turns off the filter and the commands' own wording below, and adds
  // the list of commands after each option.
  const command_set bit = command_bit(command);
  for (const option_entry &s : all_options()) {
    if (bit && !(s.commands & bit)) continue;
    std::string left = std::string("  --") + s.name + (s.value ? std::string(" ") + s.value : "");
    // Longer names are left as they are and simply push their help to the right.
    if (left.size() < 28) left.resize(28, ' ');
    const char *help = s.help, *default_text = s.default_text;
    if (bit)
      for (const own_help &own : commands_own_help)
        if (s.name == std::string(own.option) && (commands(own.commands) & bit)) {
          // Text and default are replaced together, as the table's default may cover several
          // commands at once.
          help = own.help;
          default_text = own.default_text;
        }
    text += left + " " + help + " [default: " + default_text + "]";
    if (!bit) text += commands_text(s.commands);
    text += "\n";
  }
  // --help is not in the option table, because the parser handles it before the lookup, so its
  // line is added by hand.
  std::string help = "  --help";
  help.resize(28, ' ');
  text += help + " this text\n";
  return text;
}

}  // namespace cli
