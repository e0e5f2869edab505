// Every kind of bad input to lensbend, in one table: one line on stderr
// naming the problem, exit status 2, nothing on standard output and no file
// left behind. Then the same bad lens values against every command that
// takes a lens, whichever way the value comes in.
//
// A row is one line. In its arguments and message, "@" at the start of an
// argument (and "@/" in the message) is the scratch directory, which holds:
//   bad.mi       a declaration with a misspelt type on line 2
//   version2.mi  a declaration of shader version 2
//   empty.mi     an empty file; cut.mi: a declaration that stops early
//   dirs.txt     a trace input with four numbers on a line
//   locked.txt   a file nobody may read (its rows run for users other than root)
//   cut_N.so     the module cut to N bytes; cut_end.so: all but its last byte
//   fifo         a FIFO with no writer (opening it to read would wait)
//   loop1.png    a symbolic link to loop2.png, a link to loop1.png
//   lens.json    a lens file of distortion 0.2; unknown.json: one with a key k1
//   t.csv, l.json  the row's table and lens file, when it has them
//   cal.yml      an OpenCV calibration of a 64x36 frame, as OpenCV writes it
//   points.csv   pairs of points for fit, with their header
// render, map and info run at 16x8 unless the row gives a size, and render
// and map write into the scratch directory unless the row gives -o.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/refhost/run_tool.h"

namespace refhost_test {
namespace {

// A row is brace-initialised by position, so the order of these fields is part of the table's
// format. A row may stop after any field and take the defaults for the rest, but to reach a later
// one it has to fill those between: a row with a table writes "" for the input first, and one with
// a lens file writes "" twice. Inserting or moving a field would shift those values silently,
// since the four after args are all strings.
struct bad_run {
  std::vector<std::string> args;
  // It is matched as a substring, so a row can give just the telling part of a long message. "@/"
  // in it becomes the scratch directory's path before the search.
  std::string message;             // must appear in the one line on stderr
  // One well-formed direction, so that a trace row about an option or a file can't be refused for
  // its input instead. A row that passes "" to reach the table or the lens file runs with empty
  // standard input.
  std::string input = "0 0 -1\n";  // standard input
  // Empty means that no file is written, so a row can't ask for an empty table this way. A row may
  // still name @/t.csv without giving one, as the row with both an image and --corners does: its
  // refusal has to come from the options, before the file is opened.
  std::string table = "";          // @/t.csv
  // Empty means no file, as for the table.
  std::string lens_json = "";      // @/l.json
};

// Builds the long trace line. Forty copies of "1 " make 80 characters, the message quotes the
// first 60 of them, and so the row expects thirty ones and a space before the "...".
std::string repeated(const std::string &text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

const std::string head = "declare shader color \"quLensBend\" (\n";
const std::string bad_declaration =
    head + "  scaler \"distortion\" default 0\n) version 1 end declare\n";
// Well formed throughout, so that it gets past the parser and is refused when its version is
// compared with that of the module, which reports version 1.
const std::string version_2 =
    head +
    "  scalar \"distortion\", scalar \"squeeze\" default 1, scalar \"curvature_x\",\n"
    "  scalar \"curvature_y\", scalar \"quartic\", boolean \"enable\" default on\n"
    ") version 2 apply lens end declare\n";
// Rows depend on these numbers. They expect the focal length of 60 pixels to be reported as 33.75,
// and the frame as 64x36 in the messages about --width and --region. The principal point is the
// middle of the frame counted between pixel centres: (64 - 1) / 2 = 31.5 and (36 - 1) / 2 = 17.5.
const std::string calibration =
    "%YAML:1.0\n---\nimage_width: 64\nimage_height: 36\ncamera_matrix: !!opencv-matrix\n"
    "   rows: 3\n   cols: 3\n   dt: d\n   data: [ 60., 0., 31.5, 0., 60., 17.5, 0., 0., 1. ]\n"
    "distortion_coefficients: !!opencv-matrix\n   rows: 1\n   cols: 4\n   dt: d\n"
    "   data: [ -0.1, 0.01, 0., 0. ]\n";
const std::string points_header = "distorted_x,distorted_y,undistorted_x,undistorted_y\n";
// Five pairs in which both points are the same. The table reads without fault, so a fit row using
// it is refused for its options or its lens values and not for the points.
const std::string points = points_header + "1,2,1,2\n5,6,5,6\n9,3,9,3\n4,4,4,4\n2,7,2,7\n";
// A faultless table of frames 1 to 3, for rows whose mistake is in --frame-range: 2-4 runs past
// the last frame, 3-2 is back to front, and an empty value is no range at all.
const std::string three_frames = "frame,focal,squeeze\n1,35,1\n2,36,1\n3,37,1\n";
// The shortest table that passes, for rows whose mistake is in the frame number pattern of the
// output name.
const std::string one_frame = "frame,focal\n1,35\n";

// The table is built on the first call, once the strings above exist, and lives until the program
// ends, so the reference stays valid for the worker threads. The test makes that first call on its
// own thread, before the workers start.
const std::vector<bad_run> &bad_runs() {
  static const std::vector<bad_run> runs = {
      // Commands and options.
      {{}, "no command"},
      {{"paint"}, "unknown command 'paint'"},
      {{"rendr"}, "unknown command 'rendr' (did you mean render?)"},
      {{"render\x1b[2J"}, "unknown command 'render\\x1b[2J'"},
      {{"render", "--bogus", "1"}, "unknown option '--bogus'"},
      {{"render", "--distorion", "0.1"},
       "unknown option '--distorion' (did you mean --distortion?)"},
      {{"render", "--curvture-x", "0.1"}, "(did you mean --curvature-x?)"},
      {{"trace", "-squeeze", "2"}, "unexpected argument '-squeeze' (did you mean --squeeze?)"},
      {{"trace", "--inptu", "x"}, "did you mean --input?"},
      {{"render", "stray"}, "unexpected argument 'stray'"},
      {{"--distortion", "1"}, "needs a command first"},
      {{"render", "--threads"}, "--threads needs a value"},
      {{"render", "--split=yes"}, "--split takes no value"},
      {{"trace", "--decimal=yes"}, "--decimal takes no value"},
      {{"info", "--json=yes"}, "--json takes no value"},
      {{"trace", "--split"}, "--split is not an option of trace"},
      {{"trace", "--samples", "2"}, "--samples is not an option of trace"},
      {{"trace", "--overscan", "1,1"}, "--overscan is not an option of trace"},
      {{"info", "--enable", "off"}, "--enable is not an option of info"},
      {{"info", "--samples", "4"}, "--samples is not an option of info"},
      // Two values for one thing, both named.
      {{"render", "--focal", "30", "--focal=40"},
       "--focal given twice (--focal 30, then --focal=40)"},
      {{"render", "--distortion", "0.1", "--param", "distortion=0.2"},
       "parameter distortion given twice (--distortion 0.1, then --param distortion=0.2)"},
      {{"render", "--param", "distortion=0.1", "--param", "distortion=0.1"},
       "parameter distortion given twice (--param distortion=0.1, then --param distortion=0.1)"},
      {{"render", "--squeeze", "2", "--param=squeeze=2"}, "parameter squeeze given twice"},
      {{"render", "--enable", "off", "--split"},
       "parameter enable given twice (--enable off, then --split)"},
      {{"render", "-o", "@/a.png", "--output", "@/b.png"}, "--output given twice (-o "},
      {{"render", "-q", "--quiet"}, "--quiet given twice (-q, then --quiet)"},
      {{"trace", "--echo", "--echo"}, "--echo given twice"},
      {{"info", "--json", "--json"}, "--json given twice"},
      {{"map", "--direction", "redistort", "--frames", "@/t.csv", "--distortion", "0.5", "-o",
        "@/m.%d.exr"},
       "@/t.csv:2: distortion given twice (--distortion 0.5, then column distortion of @/t.csv)",
       "",
       "frame,distortion\n1,0.1\n"},
      // Numbers, named options and --param alike.
      {{"render", "--distortion", "nan"}, "expected a number, not NaN, found 'nan'"},
      {{"render", "--distortion", "-inf"}, "expected a finite number, found '-inf'"},
      {{"render", "--squeeze", "1e999"}, "within float range, found '1e999'"},
      {{"render", "--focal", "0x"}, "--focal: expected a number, found '0x'"},
      {{"render", "--aperture", ""}, "--aperture: expected a number, found ''"},
      {{"render", "--aspect", " 1.5"}, "--aspect: expected a number, found ' 1.5'"},
      {{"render", "--x-offset", "1.5mm"}, "--x-offset: expected a number, found '1.5mm'"},
      {{"render", "--focal", "1\n2"}, "--focal: expected a number, found '1\\x0a2'"},
      {{"trace", "--param", "distortion=nan"}, "expected a number, not NaN, found 'nan'"},
      {{"trace", "--param", "squeeze=1e999"}, "within float range, found '1e999'"},
      {{"trace", "--param", "quartic=0x"}, "expected a number, found '0x'"},
      {{"trace", "--param", "distortion="}, "expected a number, found ''"},
      {{"trace", "--param", "enable=2"}, "found '2'"},
      {{"render", "--enable", "maybe"}, "expected on, off, true, false, 1 or 0, found 'maybe'"},
      {{"trace", "--camera-rotate", "1e999"},
       "--camera-rotate: expected a number within float range"},
      {{"render", "--width", "0"}, "--width: expected an integer from 1 to 16384, found '0'"},
      {{"render", "--width", "99999999999999999999"},
       "--width: expected an integer from 1 to 16384"},
      {{"render", "--height", "-1"}, "--height: expected an integer from 1 to"},
      {{"info", "--width", "0"}, "--width: expected an integer from 1 to 16384"},
      {{"map", "--direction", "redistort", "--width", "0"}, "--width"},
      {{"map", "--direction", "redistort", "--width", "100000"}, "--width"},
      {{"render", "--samples", "2.5"}, "--samples: expected an integer"},
      {{"trace", "--threads", "0"}, "--threads: expected an integer from 1 to"},
      // Declared parameters: what the declaration has, and for map and info
      // the lens's five alone.
      {{"render", "--param", "nosuch=1"}, "has no parameter 'nosuch'"},
      {{"render", "--param", "distortion"}, "expected NAME=VALUE"},
      {{"info", "--param", "enable=off"}, "info takes only the lens's parameters"},
      {{"info", "--param", "nosuch=1"}, "info takes only the lens's parameters"},
      {{"info", "--param", "quartic=x"}, "parameter quartic: expected a number, found 'x'"},
      {{"map", "--direction", "redistort", "--param", "enable=off"}, "--param enable"},
      // Lenses of which nothing can be made (every command against every
      // bad value: LensValuesMeanTheSameEverywhere below).
      {{"map", "--direction", "undistort", "--squeeze", "0"}, "no lens can be made"},
      {{"map", "--direction", "redistort", "--aspect", "0", "--distortion", "0.1"},
       "no lens can be made of these values: aspect is 0"},
      {{"info", "--squeeze", "0", "--distortion", "0.1"},
       "no lens can be made of these values: squeeze is 0"},
      // Lens files.
      {{"info", "--lens", "@/missing.json"}, "cannot read lens file '"},
      {{"info", "--lens", "@"}, "cannot read lens file '"},
      {{"render", "--lens", "@/bad.mi"}, "bad.mi: not a lens file (parse error at line 1"},
      {{"trace", "--lens", "@/unknown.json"}, "@/unknown.json: lens: unknown key 'k1' (expected"},
      {{"map", "--direction", "redistort", "--lens", "@/unknown.json"}, "lens: unknown key 'k1'"},
      {{"info", "--lens", "@/lens.json", "--lens", "@/lens.json"}, "--lens given twice"},
      {{"fit", "--from-opencv", "@/cal.yml", "--lens", "@/l.json"},
       "@/l.json: camera.focal 40 is not the calibration's 33.75 (with --from-opencv",
       "",
       "",
       "{\"camera\": {\"focal\": 40}}"},
      {{"warp", "--direction", "undistort", "@/dirs.txt", "-o", "@/o.exr", "--lens",
        "@/unknown.json"},
       "@/unknown.json: lens: unknown key 'k1'"},
      {{"map", "--direction", "redistort", "--lens", "@/lens.json", "--frames", "@/t.csv",
        "--distortion", "0.5", "-o", "@/m.%d.exr"},
       "@/t.csv:2: distortion given twice (--distortion 0.5, then column distortion of @/t.csv)",
       "",
       "frame,distortion\n1,0.1\n"},
      // Values each finite, of which the shader bends no ray: the value named.
      {{"info", "--aperture", "3e38"},
       "no lens can be made of these values at 16x8: the film (aperture 3e+38, height "},
      {{"map", "--direction", "undistort", "--focal", "3e38", "--distortion", "0.1"},
       "focal 3e+38 is too large, the eye rays' length overflows single precision"},
      {{"map", "--direction", "redistort", "--y-offset", "-1e20"}, "the offsets (0, -1e+20)"},
      // Output names.
      {{"render", "-o", "@/out.jpg"}, "--output '"},
      {{"render", "-o", "@/out"}, "render writes PNG files, so the name must end in .png"},
      {{"render", "-o", "@/out.png.tmp"}, "so the name must end in .png"},
      {{"render", "-o", "@/out.png/"}, "so the name must end in .png"},
      {{"render", "-o", "@/.png.d/out.exr"}, "so the name must end in .png"},
      {{"map", "--direction", "redistort", "-o", "@/out.png"},
       "map writes EXR files, so the name must end in .exr"},
      {{"info", "--plot", "@/lens.jpg"}, "--plot '"},
      {{"info", "--plot", "@/lens.jpg"},
       "info --plot writes PNG files, so the name must end in .png"},
      {{"render", "-o", ""}, "output path is empty"},
      {{"render", "-o", "@/no/such/dir/out.png"}, "cannot write '"},
      {{"render", "-o", "/proc/qlb_cannot_create.png"},
       "cannot write '/proc/qlb_cannot_create.png'"},
      {{"map", "--direction", "redistort", "-o", "@/missing/map.exr"}, "cannot write"},
      {{"info", "--plot", "@/no/such/dir/plot.png"}, "cannot write '"},
      {{"render", "-o", "@"}, "it is a directory"},
      {{"render", "-o", "@/loop1.png"},
       "cannot write '@/loop1.png': Too many levels of symbolic links: a loop ('@/loop1.png' -> "
       "'@/loop2.png' -> '@/loop1.png')"},
      // An empty value is a mistake, not "none given".
      {{"info", "--plot", ""}, "--plot needs a value (FILE), found an empty one"},
      {{"info", "--plot="}, "--plot needs a value (FILE), found an empty one"},
      {{"trace", "--module", ""}, "--module needs a value (PATH), found an empty one"},
      {{"render", "--declaration", ""}, "--declaration needs a value (PATH), found an empty one"},
      {{"trace", "--input", ""}, "--input needs a value (FILE), found an empty one"},
      {{"map", "--direction", "redistort", "--frames", "@/t.csv", "-o", "@/m.%d.exr",
        "--frame-range", ""},
       "--frame-range needs a value (A-B), found an empty one",
       "",
       three_frames},
      {{"info", "--plot", "@"}, "it is a directory"},
      // Overscan.
      {{"render", "--enable", "off", "--overscan", "10"}, "--overscan: expected X,Y"},
      {{"render", "--enable", "off", "--overscan", "-1,2"},
       "--overscan X: expected an integer from 0"},
      {{"render", "--enable", "off", "--overscan", "2,1.5"}, "--overscan Y: expected an integer"},
      {{"render", "--overscan", "4,4"}, "give --enable off"},
      {{"render", "--split", "--overscan", "4,4"}, "give --enable off"},
      {{"render", "--enable", "off", "--width", "16384", "--overscan", "8193,0"},
       "the grown frame 32770x1080 is larger than 32768 pixels a side"},
      // warp's image, direction and options (the rest, with images, in
      // tests/plates/warp_command_test.cpp).
      {{"warp", "@/dirs.txt", "-o", "@/o.exr"}, "warp needs --direction undistort|redistort"},
      {{"warp", "--direction", "undistort", "-o", "@/o.exr"}, "warp needs an image to warp"},
      {{"warp", "--direction", "undistort", "@/none.exr", "-o", "@/o.exr"},
       "'@/none.exr': no such file"},
      {{"warp", "--direction", "undistort", "@/dirs.txt", "-o", "@/o.exr"},
       "'@/dirs.txt': cannot be read"},
      {{"warp", "--direction", "undistort", "@/dirs.txt", "-o", "@/o.exr", "--width", "64"},
       "--width is not an option of warp"},
      {{"warp", "--direction", "undistort", "@/dirs.txt", "-o", "@/o.exr", "@/more.exr"},
       "unexpected argument '@/more.exr'"},
      {{"render", "--enable", "off", "--overscan", "auto"}, "--overscan auto: render takes X,Y"},
      // map's direction, frames and their names.
      {{"map"}, "map needs --direction redistort|undistort"},
      {{"map", "--direction", "redistort", "--frame-range", "1-2"}, "--frame-range needs --frames"},
      {{"map", "--direction", "redistort", "--frames", "@/t.csv", "-o", "@/out.exr"},
       "no frame number in the name",
       "",
       one_frame},
      {{"map", "--direction", "redistort", "--frames", "@/t.csv", "-o", "@/out.%04d.##.exr"},
       "two frame numbers",
       "",
       one_frame},
      {{"map", "--direction", "redistort", "--frames", "@/t.csv", "-o", "@/out.%s.%04d.exr"},
       "'%' must start",
       "",
       one_frame},
      {{"map", "--direction", "redistort", "--frames", "@/t.csv", "-o", "@/m.%d.exr"},
       "@/t.csv:3: no value for focal",
       "",
       "frame,focal,squeeze\n1,35,1\n2,,1\n"},
      {{"map", "--direction", "redistort", "--frames", "@/t.csv", "-o", "@/m.%d.exr"},
       "@/t.csv:4: frame 1 again (first on line 2)",
       "",
       "frame,focal\n1,35\n2,36\n1,37\n"},
      {{"map", "--direction", "redistort", "--frames", "@/t.csv", "-o", "@/m.%d.exr"},
       "@/t.csv:2: focal: expected a finite number, found '35mm'",
       "",
       "frame,focal\n1,35mm\n"},
      {{"map", "--direction", "redistort", "--frames", "@/t.csv", "-o", "@/m.%d.exr"},
       "@/t.csv:3: no lens can be made",
       "",
       "frame,focal,squeeze\n1,35,1\n2,35,0\n"},
      {{"map", "--direction", "redistort", "--frames", "@/t.csv", "-o", "@/m.%d.exr",
        "--frame-range", "2-4"},
       "is outside the table's frames 1-3",
       "",
       three_frames},
      {{"map", "--direction", "redistort", "--frames", "@/t.csv", "-o", "@/m.%d.exr",
        "--frame-range", "3-2"},
       "the first frame is after the last",
       "",
       three_frames},
      {{"map", "--direction", "redistort", "--frames", "@/missing/t.csv", "-o", "@/m.%d.exr"},
       "cannot read frames table '@/missing/t.csv': No such file"},
      {{"map", "--direction", "redistort", "--frames", "@/", "-o", "@/m.%d.exr"},
       "cannot read frames table '@/': Is a directory"},
      // map's compression: oiiotool's names, lossless ones only, each refusal saying why.
      {{"map", "--direction", "redistort", "--compression", "zlib"},
       "--compression: expected none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa or dwab, found "
       "'zlib'"},
      {{"map", "--direction", "redistort", "--compression=dwaa:45"}, "found 'dwaa:45'"},
      {{"map", "--direction", "redistort", "--compression", "ZIP"}, "found 'ZIP'"},
      {{"map", "--direction", "redistort", "--compression", "pxr24"},
       "--compression pxr24 is not for maps: it rounds 32-bit floats to 24 bits"},
      {{"map", "--direction", "undistort", "--compression", "b44a"},
       "--compression b44a is not for maps: it is lossy on half channels"},
      {{"map", "--direction", "redistort", "--compression", "dwab"},
       "--compression dwab is not for maps: it is lossy, on 32-bit floats too (a map's positions "
       "must read back exactly: none, rle, zips, zip or piz)"},
      {{"map", "--direction", "redistort", "--compression", "zip", "--compression", "piz"},
       "--compression given twice"},
      {{"map", "--direction", "redistort", "--compression"}, "--compression needs a value (NAME)"},
      {{"render", "--compression", "zip"}, "--compression is not an option of render"},
      // fit: the other lens, what is solved and where (the readers' own
      // refusals are in tests/fit).
      {{"fit"}, "fit needs the other lens: --from-map"},
      {{"fit", "--from-opencv", "@/cal.yml", "--from-points", "@/points.csv"},
       "fit takes one of --from-map, --from-opencv and --from-points, not several"},
      {{"fit", "--from-map", "@/dirs.txt"}, "--from-map needs --direction undistort or redistort"},
      {{"fit", "--from-map", "@/dirs.txt", "--direction", "sideways"},
       "--direction: expected undistort or redistort, found 'sideways'"},
      {{"fit", "--from-map", "@/dirs.txt", "--direction", "redistort"},
       "@/dirs.txt: cannot read the map"},
      {{"fit", "--from-map", "@/missing.exr", "--direction", "undistort"}, "cannot read the map"},
      {{"fit", "--from-opencv", "@/cal.yml", "--direction", "undistort"},
       "--direction is for --from-map only"},
      {{"fit", "--from-opencv", "@/cal.yml", "--origin", "top-left"},
       "--origin is for --from-points only"},
      {{"fit", "--from-points", "@/points.csv", "--origin", "middle"},
       "--origin: expected bottom-left or top-left, found 'middle'"},
      {{"fit", "--from-points", "@/t.csv"},
       "@/t.csv:2: 3 values, the header names 4",
       "",
       points_header + "1,2,3\n"},
      {{"fit", "--from-points", "@/t.csv"}, "@/t.csv:1: unknown column 'dx'", "", "dx,dy\n1,2\n"},
      {{"fit", "--from-points", "@/t.csv", "--width", "64", "--height", "36"},
       "too few samples to solve 4 values: 2",
       "",
       points_header + "1,2,3,4\n5,6,7,8\n"},
      {{"fit", "--from-points", "@/missing.csv"}, "cannot read points table '"},
      {{"fit", "--from-opencv", "@/missing.yml"}, "cannot read OpenCV calibration '"},
      {{"fit", "--from-opencv", "@/dirs.txt"}, "@/dirs.txt: OpenCV cannot read it"},
      // OpenCV's own parser faults on NUL bytes in the XML declaration: its
      // reader runs apart.
      {{"fit", "--from-opencv", "@/t.csv"},
       "@/t.csv: OpenCV cannot read it (its reader stopped",
       "",
       "<?xml version=" + std::string(8, '\0') + "\"1.0\"?>\n"},
      {{"fit", "--from-opencv", "@/t.csv"},
       "@/t.csv: no camera_matrix",
       "",
       "%YAML:1.0\n---\nimage_width: 64\n"},
      {{"fit", "--from-opencv", "@/cal.yml", "--width", "100"},
       "--width/--height 100x1080 is not the 64x36 frame of @/cal.yml"},
      {{"fit", "--from-opencv", "@/cal.yml", "--focal", "50"},
       "focal 50 is not the calibration's 33.75"},
      {{"fit", "--from-opencv", "@/cal.yml", "--solve", "focal"}, "--solve: unknown value 'focal'"},
      {{"fit", "--from-opencv", "@/cal.yml", "--solve", "squeeze,squeeze"},
       "--solve: squeeze named twice"},
      {{"fit", "--from-opencv", "@/cal.yml", "--region", "64x36+1+0"},
       "--region 64x36+1+0 reaches beyond the 64x36 frame"},
      {{"fit", "--from-opencv", "@/cal.yml", "--region", "big"}, "--region: expected WxH+X+Y"},
      {{"fit", "--from-opencv", "@/cal.yml", "--fail-above", "-1"},
       "--fail-above: expected pixels of 0 or more, found '-1'"},
      {{"fit", "--from-opencv", "@/cal.yml", "--fail-above", "x"},
       "--fail-above: expected a number"},
      {{"fit", "--from-opencv", "@/cal.yml", "-o", "@/lens.txt"},
       "fit writes JSON files, so the name must end in .json"},
      {{"fit", "--from-opencv", "@/cal.yml", "--plot", "@/residual.jpg"}, "must end in .png"},
      {{"fit", "--from-opencv", "@/cal.yml", "-o", "@"}, "it is a directory"},
      // calibrate, with its corners in a table (@/t.csv) or its images; the
      // rows that need photos of a grid are calibrate's own
      // (tests/fit/calibrate_command_test.cpp).
      {{"calibrate", "@/dirs.txt"}, "calibrate needs --grid COLSxROWS"},
      {{"calibrate", "--grid", "12x7"}, "calibrate needs images of the grid, or --corners"},
      {{"calibrate", "@/dirs.txt", "--grid", "1x7"},
       "--grid 1x7: a grid needs at least 2x2 inner corners"},
      {{"calibrate", "@/dirs.txt", "--grid", "12by7"}, "--grid: expected COLSxROWS"},
      {{"calibrate", "@/dirs.txt", "--grid", "3x3", "--corners", "@/t.csv"},
       "calibrate takes images or --corners, not both"},
      {{"calibrate", "@/dirs.txt", "--grid", "3x3"}, "cannot read image '@/dirs.txt'"},
      {{"calibrate", "@/missing.png", "--grid", "3x3"}, "cannot read image '@/missing.png'"},
      {{"calibrate", "@/dirs.txt", "--grid", "3x3", "--solve", "k1"},
       "--solve: unknown value 'k1'"},
      {{"calibrate", "@/dirs.txt", "--grid", "3x3", "--solve", "quartic,quartic"},
       "--solve: 'quartic' named twice"},
      {{"calibrate", "@/dirs.txt", "--grid", "3x3", "--param", "enable=off"},
       "calibrate takes only the lens's parameters"},
      {{"calibrate", "@/dirs.txt", "--grid", "3x3", "-o", "@/lens.txt"},
       "calibrate writes JSON files, so the name must end in .json"},
      {{"calibrate", "@/dirs.txt", "--grid", "3x3", "--plot", "@/plot.jpg"}, "must end in .png"},
      {{"calibrate", "@/dirs.txt", "--grid", "3x3", "-o", "@"}, "it is a directory"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "3x3"},
       "--corners needs --width and --height",
       "",
       "image,i,j,x,y\n"},
      {{"calibrate", "--corners", "@/missing.csv", "--grid", "3x3", "--width", "64", "--height",
        "36"},
       "cannot read corners table '@/missing.csv'"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "3x3", "--width", "64", "--height", "36"},
       "@/t.csv:1: unknown column 'dx' (expected the header image,i,j,x,y)",
       "",
       "dx,dy\n1,2\n"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "3x3", "--width", "64", "--height", "36"},
       "@/t.csv:2: y: expected a number, found 'ten'",
       "",
       "image,i,j,x,y\na,0,0,10,ten\n"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "3x3", "--width", "64", "--height", "36"},
       "@/t.csv:2: i: expected an integer from 0 to 2",
       "",
       "image,i,j,x,y\na,3,0,10,10\n"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "3x3", "--width", "64", "--height", "36"},
       "@/t.csv:2: corner (70, 10) lies outside the 64x36 frame",
       "",
       "image,i,j,x,y\na,0,0,70,10\n"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "3x3", "--width", "64", "--height", "36"},
       "@/t.csv:3: corner i 0, j 0 of 'a' again (first on line 2)",
       "",
       "image,i,j,x,y\na,0,0,10,10\na,0,0,11,10\n"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "3x3", "--width", "64", "--height", "36"},
       "@/t.csv: no corners after the header",
       "",
       "image,i,j,x,y\n"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "3x3", "--width", "64", "--height", "36"},
       "view 'a' has 3 corners: a view needs at least 4",
       "",
       "image,i,j,x,y\na,0,0,10,10\na,1,0,20,10\na,0,1,10,20\n"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "9x3", "--width", "64", "--height", "36"},
       "view 'a': its corners lie in a line",
       "",
       "image,i,j,x,y\na,0,0,10,10\na,1,0,20,10\na,2,0,30,10\na,3,0,40,10\na,4,0,50,10\n"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "3x3", "--width", "64", "--height", "36",
        "--solve", "distortion,focal"},
       "solving the focal needs at least three views of the grid at different tilts, 2 given",
       "",
       "image,i,j,x,y\na,0,0,10,10\na,1,0,20,10\na,0,1,10,20\na,1,1,20,20\n"
       "b,0,0,11,10\nb,1,0,21,10\nb,0,1,11,20\nb,1,1,21,20\n"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "3x3", "--width", "640", "--height", "360",
        "--solve", "squeeze"},
       "degenerate: these corners do not determine squeeze",
       "",
       "image,i,j,x,y\nc,0,0,100,60\nc,1,0,320,62\nc,2,0,540,60\nc,0,1,102,180\nc,1,1,320,180\n"
       "c,2,1,538,180\nc,0,2,100,300\nc,1,2,320,298\nc,2,2,540,300\n"},
      {{"calibrate", "--corners", "@/t.csv", "--grid", "3x3", "--width", "640", "--height", "360"},
       "degenerate: every corner lies within",
       "",
       "image,i,j,x,y\nc,0,0,310,170\nc,1,0,320,170\nc,2,0,330,170\nc,0,1,310,180\nc,1,1,320,180\n"
       "c,2,1,330,180\nc,0,2,310,190\nc,1,2,320,190\nc,2,2,330,190\n"},
      {{"fit", "--from-opencv", "@/cal.yml", "--plot", "@/no/such/dir/p.png"}, "cannot write '"},
      {{"fit", "--from-opencv", "@/cal.yml", "--samples", "4"},
       "--samples is not an option of fit"},
      {{"fit", "--from-opencv", "@/cal.yml", "--param", "enable=off"},
       "--param enable: fit takes only the lens's parameters"},
      // Trace inputs: the bad line quoted on one line, controls escaped, long
      // lines cut.
      {{"trace"},
       "<stdin>:3: expected three numbers, found 2 in '1 2 # z?'",
       "0 0 -1\n\n1 2 # z?\n"},
      {{"trace"}, "<stdin>:2: z: expected a number, found '-1,' in '1 2 -1,'", "# c\n1 2 -1,\n"},
      {{"trace"}, "<stdin>:1: x: expected a number, not NaN", "nan 0 -1\n"},
      {{"trace"},
       "<stdin>:2: y: expected a number within float range, found '1e999'",
       "0 0 -1\n0 1e999 -1\n"},
      {{"trace"}, "<stdin>:1: x: expected a number, found '0x'", "0x 0 -1\n"},
      {{"trace"}, "<stdin>:1: z: expected a finite number, found 'inf'", "0 0 inf\n"},
      {{"trace"},
       "<stdin>:1: z: expected a number, found '-1\\x1b' in '0\t0 -1\\x1b'",
       "0\t0 -1\x1b\n"},
      {{"trace"},
       "found 40 in '1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 ...'",
       repeated("1 ", 40) + "\r\n"},
      {{"trace", "--input", "@/dirs.txt"},
       "dirs.txt:1: expected three numbers, found 4 in '1 2 3 4'"},
      {{"trace", "--input", "@/missing.txt"}, "cannot read input '"},
      {{"trace", "--input", "@"}, "Is a directory"},
      {{"trace", "--input", "@/locked.txt"}, "cannot read input '"},
      // Modules and declarations.
      {{"render", "--module", "@/missing.so"}, "No such file"},
      {{"render", "--module", "@/bad.mi"}, "cannot load module '"},
      {{"trace", "--module", "@"}, "cannot load module '"},
      {{"trace", "--module", QLB_NOT_A_SHADER}, "undefined symbol: quLensBend_version"},
      {{"render", "--module", QLB_WRONG_VERSION_MODULE},
       "is version 2 of shader \"quLensBend\", the declaration declares version 1"},
      {{"render", "--declaration", "@/version2.mi"},
       "is version 1 of shader \"quLensBend\", the declaration declares version 2"},
      {{"render", "--declaration", "@/bad.mi"},
       "bad.mi:2:3: expected a parameter type, found 'scaler'"},
      {{"render", "--declaration", "@/missing.mi"}, "cannot read declaration '"},
      {{"trace", "--declaration", "@"}, "cannot read declaration '"},
      {{"trace", "--declaration", "@/empty.mi"}, "empty.mi:1:1: expected 'declare'"},
      {{"trace", "--declaration", "@/cut.mi"}, "cut.mi:3:1: "},
      {{"trace", "--declaration", "@/locked.txt"}, "cannot read declaration '"},
      // A library cut short is refused before the loader maps it (a bus
      // error otherwise), wherever the cut falls; what is no file is refused
      // without waiting on it.
      {{"trace", "--module", "@/cut_4096.so"},
       "cannot load module '@/cut_4096.so': truncated or corrupt: the file ends at byte 4096, "
       "before the end of segment"},
      {{"trace", "--module", "@/cut_100.so"},
       "the file ends at byte 100, before the end of its program headers"},
      {{"render", "--module", "@/cut_end.so"}, "before the end of its section headers"},
      {{"trace", "--module", "@/dirs.txt"}, "not an ELF library (no ELF header)"},
      {{"trace", "--module", "@/fifo"}, "cannot load module '@/fifo': it is a FIFO, not a library"},
      {{"trace", "--module", "/dev/null"}, "it is a device, not a library file"},
      {{"render", "--module", QLB_CRASHING_MODULE},
       "it crashed the loader (SIGSEGV): the file is corrupt"},
      {{"trace", "--declaration", "@/fifo"}, "cannot read declaration '@/fifo': it is a FIFO"},
      {{"render", "--declaration", "/dev/zero"}, "it is a device, not a file"},
  };
  return runs;
}

// Compares whole words, so an option joined to its value isn't found: a row written with
// "--width=16" would count as giving no width, and expect_refused would add a second one. Rows
// that set the size or the output have to use two words.
bool has(const std::vector<std::string> &args, const std::string &arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

// Turns a row's message into the text the tool prints for this run. With the directory /tmp/a,
// "'@/loop1.png' -> '@/loop2.png'" becomes "'/tmp/a/loop1.png' -> '/tmp/a/loop2.png'". An "@" with
// no slash after it is left alone.
std::string in_dir(std::string text, const std::string &dir) {
  // Just the "@" is replaced, and the slash after it stays as the separator. The step by
  // dir.size() then moves past the inserted path, so a directory whose own name held "@/" would
  // not be expanded again, which could go on without end.
  for (size_t at = 0; (at = text.find("@/", at)) != std::string::npos; at += dir.size())
    text.replace(at, 1, dir);
  return text;
}

// Runs one row in a fresh scratch directory and checks the one line, the
// status, the empty standard output and that nothing was left behind.
void expect_refused(const bad_run &c) {
  scratch_dir dir;
  // The fixtures are made for every row, whether it names them or not, so a new row can use any of
  // them without setup of its own.
  dir.write("bad.mi", bad_declaration);
  dir.write("version2.mi", version_2);
  dir.write("empty.mi", "");
  dir.write("cut.mi", head + "    scalar \"distortion\" default 0,\n");
  // Besides being a faulty trace input, this serves wherever a row needs a file that exists and
  // can be opened but is of the wrong kind: no image, no map, no calibration and no library.
  dir.write("dirs.txt", "1 2 3 4\n");
  dir.write("cal.yml", calibration);
  dir.write("points.csv", points);
  // The contents are a valid direction, so the permissions taken away below are the one reason
  // left to refuse it. The file has to be written before that chmod.
  dir.write("locked.txt", "0 0 -1\n");
  // The targets are relative names, which resolve inside the scratch directory. The first link is
  // made while its target doesn't exist yet, which symlink allows. A failure here is recorded
  // without leaving the function, so the rows that don't use the loop still get their checks.
  if (symlink("loop2.png", dir.file("loop1.png").c_str()) != 0 ||
      symlink("loop1.png", dir.file("loop2.png").c_str()) != 0)
    ADD_FAILURE() << "cannot make the links of a loop";
  // With no permission bits set, opening the file fails for an ordinary user. Root passes the
  // check regardless, which is why runs_here leaves these rows out for root.
  chmod(dir.file("locked.txt").c_str(), 0);
  // The real module is the source of the cut ones, so they begin with valid headers and can be
  // told from a good library by their length alone.
  const std::string module = read_file(QLB_MODULE_PATH);
  // Makes sure that the cut at 4096 bytes removes at least half of the module; with a smaller one,
  // cut_4096.so could be a complete library. A failed ASSERT returns from this function alone, so
  // the worker goes on to its next row.
  ASSERT_GT(module.size(), 8192u);
  // The three cuts fall in different parts of the file, and each row expects the matching message.
  // At 4096 bytes the headers are there but a segment is incomplete. At 100 bytes the program
  // headers are cut: in a 64-bit ELF file where they follow the 64-byte file header, the first
  // alone takes 56 bytes and ends at 120. Losing the last byte cuts the section headers, which the
  // row expects at the very end.
  dir.write("cut_4096.so", module.substr(0, 4096));
  dir.write("cut_100.so", module.substr(0, 100));
  dir.write("cut_end.so", module.substr(0, module.size() - 1));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  // This lens file is valid, so the rows naming it are refused for how it is used: given twice, or
  // combined with an option that a table column also sets. The one after it is sound JSON too, and
  // fails on its key alone.
  dir.write("lens.json", "{\"lens\": {\"distortion\": 0.2}}");
  dir.write("unknown.json", "{\"lens\": {\"k1\": 0.2}}");
  if (!c.table.empty()) dir.write("t.csv", c.table);
  if (!c.lens_json.empty()) dir.write("l.json", c.lens_json);
  // Taken once the last fixture is in place and before the tool runs. Earlier, the fixtures
  // themselves would look like files left behind; later, the tool's own leftovers would be missed.
  const std::vector<std::string> before = dir.entries();

  // rfind with position 0 is a test for a prefix. A lone "@" becomes the directory itself, for
  // rows that give a directory where a file is wanted, and "@/t.csv" becomes a file in it. An "@"
  // further inside an argument isn't expanded, so a path can't be joined to its option with "=".
  std::vector<std::string> args;
  for (const std::string &a : c.args)
    args.push_back(a.rfind("@", 0) == 0 ? dir.path + a.substr(1) : a);
  // Empty for the row that gives no command. That row then skips the block below, whose inserts at
  // begin() + 1 need at least one argument to stand after.
  const std::string command = args.empty() ? "" : args[0];
  // The other commands run with exactly the words of their row. Some of them refuse these options,
  // as warp does --width, and the added words would then cause a refusal of their own.
  if (command == "render" || command == "map" || command == "info") {
    // A row that names either side gets neither default, since a second --width would be refused
    // as given twice. The side it leaves out keeps the tool's default: --width 16384 with
    // --overscan 8193,0 expects a frame of 16384 + 2 * 8193 = 32770 by 1080. The words go in right
    // after the command and not at the end, because a row may end in an option that lacks its
    // value: after "render --threads", an appended "--width" would be taken for that value.
    if (!has(args, "--width") && !has(args, "--height"))
      args.insert(args.begin() + 1, {"--width", "16", "--height", "8"});
    // The extension has to suit the command, or the refusal of the name would come in place of the
    // one the row expects. This goes in at the same spot, so ahead of the size: "map --direction
    // redistort" runs as "map -o <dir>/out.exr --width 16 --height 8 --direction redistort".
    if (command != "info" && !has(args, "-o") && !has(args, "--output"))
      args.insert(args.begin() + 1, {"-o", dir.file(command == "map" ? "out.exr" : "out.png")});
  }
  // Brackets around each word let a failure report show empty arguments and spaces at the ends,
  // which several rows are about.
  std::string shown;
  for (const std::string &a : args) shown += " [" + a + "]";
  // The trace belongs to the thread that sets it, so a failure in one worker is labelled with that
  // worker's row and not with another running at the same time.
  SCOPED_TRACE("lensbend" + shown);

  // The input is passed for each command, though the rows that set one of their own are trace
  // rows.
  const tool_run run = run_lensbend(args, c.input);
  EXPECT_EQ(run.status, 2);
  // An argument or input line with a newline or an escape in it must not break the message in two,
  // so this also checks that such bytes come out escaped: "--focal" with "1\n2" still gives one
  // line.
  EXPECT_EQ(line_count(run.err), 1) << run.err;
  EXPECT_EQ(run.err.rfind("lensbend: ", 0), 0u) << run.err;
  // The path is put into the message here, as it was into the arguments above, so the tool's text
  // has to carry the very path it was given.
  EXPECT_NE(run.err.find(in_dir(c.message, dir.path)), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  // Covers the named output as well as a temporary file under another name, since the whole
  // listing is compared with the one from before the run.
  EXPECT_EQ(dir.entries(), before) << "left a file behind";
}

// Tells whether a row can run with this build and this user. The rows are tested before "@" is
// expanded, so the comparison is with the spelling in the table. Rows left out are passed over
// without a report.
bool runs_here(const bad_run &c) {
#ifndef QLB_HAVE_MAP
  // The same macros guard map, fit, calibrate and warp, commands that a build may lack. Without
  // this the tool would still refuse the row, but with a message other than the one expected. The
  // row with no arguments has no first word to look at, hence the test for empty.
  if (!c.args.empty() && c.args[0] == "map") return false;
#endif
#ifndef QLB_HAVE_FIT
  if (!c.args.empty() && c.args[0] == "fit") return false;
#endif
#ifndef QLB_HAVE_CALIBRATE
  if (!c.args.empty() && c.args[0] == "calibrate") return false;
#endif
#ifndef QLB_HAVE_WARP
  if (!c.args.empty() && c.args[0] == "warp") return false;
#endif
  // Root reads a locked file all the same.
  return !(geteuid() == 0 && has(c.args, "@/locked.txt"));
}

// Every row, a few at once: each has its own scratch directory, and most of
// the time goes in starting the tool.
void expect_all_refused(const std::vector<bad_run> &rows) {
  // The workers share this counter in place of a fixed split of the rows, so one held up by a slow
  // row doesn't keep rows waiting that another could take.
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      // The post-increment hands out the old value in one atomic step, so row 0 is used and no two
      // workers get the same row. A worker stops at the first index past the end, which leaves the
      // counter at rows.size() + 4 when the four are done.
      for (size_t i; (i = next++) < rows.size();)
        if (runs_here(rows[i])) expect_refused(rows[i]);
    });
  // The workers hold references to the counter and to the rows, so they have to end before this
  // function returns. Destroying a thread that was not joined would also terminate the program.
  for (std::thread &w : workers) w.join();
}

// The whole table is one test. A failing row doesn't stop the others, and its trace shows which
// command line it was.
TEST(BadInput, OneLineExitTwoNothingLeftBehind) { expect_all_refused(bad_runs()); }

// Lens values no lens has, and values of which no lens can be made. Each is
// run against every command that takes a lens, as an option and (map) as a
// table column, and must mean the same whichever way it came in.
struct bad_lens_value {
  // The name serves as the option without its dashes, as the key in a lens file and as the column
  // of a frames table, so it has to be spelled the same in the three. A shown value of exactly "0"
  // also marks the row as one of the zeros, which get other messages and fewer refusals than the
  // negatives.
  std::string name, value, shown;  // shown: as the message writes the value
};
// The negatives include the smallest a float can hold: -0x1p-149 must be reported as negative and
// not be taken for zero, and it is printed as -1e-45, the shortest decimal that reads back to it.
// The zeros are separate cases because a render accepts them with a warning.
const bad_lens_value bad_lens_values[] = {
    {"focal", "-35", "-35"},
    {"aperture", "-1e-3", "-0.001"},
    {"aspect", "-1.5", "-1.5"},
    {"aspect", "-0x1p-149", "-1e-45"},
    {"squeeze", "-2", "-2"},
    {"squeeze", "-1e-30", "-1e-30"},
    {"squeeze", "-0x1p-149", "-1e-45"},
    {"focal", "0", "0"},
    {"aperture", "0", "0"},
    {"aspect", "0", "0"},
    {"squeeze", "0", "0"},
};

// The ways in for a value: its option, --param for the lens's five.
std::vector<std::vector<std::string>> options_for(const bad_lens_value &v) {
  // Each way is exactly two words, which the callers take as [0] and [1]. For squeeze at -2 the
  // result is {"--squeeze", "-2"} and {"--param", "squeeze=-2"}; for focal it is the first form
  // alone.
  std::vector<std::vector<std::string>> ways = {{"--" + v.name, v.value}};
  // Of the names in the table, squeeze alone is a parameter of the lens. The other three describe
  // the camera and have no --param form.
  if (v.name == "squeeze") ways.push_back({"--param", v.name + "=" + v.value});
  return ways;
}

// The message for a refused value, with the label saying where it came from: the bare name for an
// option, "camera.focal" for a lens file's key, "column focal" for a table. A focal of -35 in a
// table gives "column focal is negative (-35): no lens has one", and a focal of 0 given as an
// option "no lens can be made of these values: focal is 0".
std::string fault(const bad_lens_value &v, const std::string &label) {
  return v.shown == "0" ? "no lens can be made of these values: " + label + " is 0"
                        : label + " is negative (" + v.shown + "): no lens has one";
}

TEST(BadInput, LensValuesMeanTheSameEverywhere) {
  // Refusals are collected here and run together at the end, while the runs that succeed with a
  // warning are checked inside the loop. A focal of -35 adds 5 rows for its one option and 6 for
  // the lens file, fit and the frames table, 11 in all. A squeeze of 0 has two options of 4 rows
  // each and 5 others, 13 in all, since the render rows are left out.
  std::vector<bad_run> refused;
  for (const bad_lens_value &v : bad_lens_values) {
    // Splits the cases in two: zeros are left out of the refused render rows and get a render
    // among the probes below instead.
    const bool zero = v.shown == "0";
    for (const std::vector<std::string> &option : options_for(v)) {
      // A picture of a lens of zeros is a picture of rays passing unbent.
      if (!zero) refused.push_back({{"render", option[0], option[1]}, fault(v, v.name)});
      refused.push_back({{"info", option[0], option[1]}, fault(v, v.name)});
      // The file exists but is no image. Had the tool opened it first, the message would be that
      // it cannot be read, so expecting the lens's message fixes the order of the checks.
      refused.push_back({{"warp", "--direction", "undistort", "@/dirs.txt", "-o", "@/o.exr",
                          option[0], option[1]},
                         fault(v, v.name)});
      refused.push_back(
          {{"map", "--direction", "redistort", option[0], option[1]}, fault(v, v.name)});
      // Refused before the image is looked at.
      refused.push_back({{"warp", "--direction", "undistort", "@/none.exr", "-o", "@/o.exr",
                          option[0], option[1]},
                         fault(v, v.name)});
    }
    // A lens file's value, under every command that reads one.
    const std::string section = v.name == "squeeze" ? "lens" : "camera";
    // Gives, for example, {"camera": {"focal": -35}}. JSON has no hex floats, so the smallest
    // value is written in decimal here; -1e-45 rounds to the same float as -0x1p-149.
    const std::string file = "{\"" + section + "\": {\"" + v.name +
                             "\": " + (v.value == "-0x1p-149" ? "-1e-45" : v.value) + "}}";
    // The file's name comes first and the key carries its section, as in "@/l.json: camera.focal
    // is negative (-35): no lens has one". The "@/" is expanded later, when expect_refused checks
    // the row.
    const std::string file_fault = "@/l.json: " + fault(v, section + "." + v.name);
    // The two empty strings stand for the input and the table, so that the text lands in lens_json
    // and is written to @/l.json. The rows below do the same.
    if (!zero) refused.push_back({{"render", "--lens", "@/l.json"}, file_fault, "", "", file});
    refused.push_back({{"info", "--lens", "@/l.json"}, file_fault, "", "", file});
    refused.push_back(
        {{"warp", "--direction", "undistort", "@/dirs.txt", "-o", "@/o.exr", "--lens", "@/l.json"},
         file_fault,
         "",
         "",
         file});
    refused.push_back(
        {{"map", "--direction", "redistort", "--lens", "@/l.json"}, file_fault, "", "", file});
    // The points themselves are faultless, so the value on the command line is what must be
    // refused. It is tried through the named option alone.
    refused.push_back(
        {{"fit", "--from-points", "@/points.csv", "--" + v.name, v.value}, fault(v, v.name)});
    refused.push_back(
        {{"map", "--direction", "undistort", "--frames", "@/t.csv", "-o", "@/m.%d.exr"},
         "@/t.csv:3: " + fault(v, "column " + v.name),
         "",
         "frame," + v.name + "\n1,1\n2," + v.value + "\n"});
    // trace is a probe: the value reaches the shader as a renderer might
    // send it, with a warning; so does render's lens of zeros.
    for (const std::vector<std::string> &option : options_for(v)) {
      // These runs are expected to succeed, which expect_refused can't check, so they are made
      // here one at a time. Nothing expands "@" for them, and their paths are therefore written
      // out in full.
      std::vector<std::vector<std::string>> probes = {{"trace", option[0], option[1]}};
      // Holds the picture that a render of zeros writes.
      scratch_dir dir;
      if (zero)
        probes.push_back({"render", "--width", "16", "--height", "8", "-o", dir.file("z.png"),
                          option[0], option[1]});
      for (const std::vector<std::string> &args : probes) {
        SCOPED_TRACE(args[0] + " " + option[0] + " " + option[1]);
        const tool_run run = run_lensbend(args);
        EXPECT_EQ(run.status, 0) << run.err;
        // One line for the whole run: the warning is given once, and no other message comes with
        // it.
        EXPECT_EQ(line_count(run.err), 1) << run.err;
        // For a focal of -35 this is "focal is negative (-35), which no lens has", and for 0
        // "focal is 0, which makes no lens". The wording differs from that of fault(), so a
        // refusal can't pass for a warning.
        const std::string warning =
            zero ? v.name + " is 0, which makes no lens"
                 : v.name + " is negative (" + v.shown + "), which no lens has";
        // The warning has to open the line, but what the tool adds after these words is left free.
        EXPECT_EQ(run.err.rfind("lensbend: warning: " + warning, 0), 0u) << run.err;
      }
    }
    // The same through a lens file: the warning names the file's key.
    scratch_dir dir;
    // The same text that the refused rows use, so a difference in outcome comes from the command
    // and not from the file.
    dir.write("l.json", file);
    const tool_run run = run_lensbend({"trace", "--lens", dir.file("l.json")});
    EXPECT_EQ(run.status, 0) << run.err;
    // A negative value is traced to its file and key, as in "<dir>/l.json: camera.focal is
    // negative (-35), which no lens has". The warning about a zero carries neither: it reads
    // "focal is 0, which makes no lens", the same as for an option.
    const std::string where = zero ? "" : dir.file("l.json") + ": ";
    const std::string warning =
        zero ? v.name + " is 0, which makes no lens"
             : where + section + "." + v.name + " is negative (" + v.shown + "), which no lens has";
    EXPECT_EQ(run.err.rfind("lensbend: warning: " + warning, 0), 0u) << run.err;
  }
  // Runs after the loop, so that the rows from every value share the four workers. Those for
  // commands this build lacks are dropped there by runs_here.
  expect_all_refused(refused);
}

// Standard output full (/dev/full: ENOSPC) or closed (>&-): what a command
// prints is lost, and the user must be told so, not given exit status 0. A
// file the command writes is made all the same; only its summary is lost.
TEST(BadInput, StandardOutputThatCannotBeWrittenIsReported) {
  // Each of these prints something on standard output when it succeeds; a command that printed
  // nothing would have nothing to lose and could rightly exit with 0. The help and version texts
  // are included because they end the program by a path of their own.
  std::vector<std::vector<std::string>> commands = {
      {"trace", "--distortion", "0.1"},
      {"info", "--json"},
      {"info", "--width", "64", "--height", "32"},
      {"render", "--width", "16", "--height", "8", "-o", "@/out.png"},
      {"--help"},
      {"render", "--help"},
      {"--version"},
  };
#ifdef QLB_HAVE_MAP
  commands.push_back(
      {"map", "--direction", "redistort", "--width", "16", "--height", "8", "-o", "@/out.exr"});
#endif
  // /dev/full can be opened, but writes to it fail, and short output often stays in a buffer until
  // the final flush, so the error may show up no sooner than that. "-" asks run_lensbend for a
  // closed descriptor. That case has a trap for render and map: open hands out the lowest free
  // descriptor, so their output file could become descriptor 1 and receive the summary, with no
  // error at all.
  for (const std::string &out : {std::string("/dev/full"), std::string("-")}) {
    for (const std::vector<std::string> &command : commands) {
      // A new directory for each run, so a picture or map from an earlier run is never there to be
      // overwritten.
      scratch_dir dir;
      std::vector<std::string> args;
      std::string shown;
      for (const std::string &a : command) {
        // The same expansion as in expect_refused, repeated because these runs don't go through
        // it. The trace below shows the expanded words.
        args.push_back(a.rfind("@", 0) == 0 ? dir.path + a.substr(1) : a);
        shown += " " + args.back();
      }
      SCOPED_TRACE("lensbend" + shown + (out == "-" ? " >&-" : " > " + out));
      // The two directions are for trace, which needs valid input to have results to print.
      const tool_run r = run_lensbend(args, "0 0 -1\n0.1 0.1 -1\n", out);
      EXPECT_EQ(r.status, 2);
      // Several writes may fail in one run, and the flush after them too, yet the user is to get a
      // single line.
      EXPECT_EQ(line_count(r.err), 1) << "stderr: '" << r.err << "'";
      EXPECT_EQ(r.err.rfind("lensbend: ", 0), 0u) << r.err;
      // The message has to give the system's reason: a bad descriptor when standard output is
      // closed, no space left on /dev/full. A general "cannot write" would fail here.
      EXPECT_NE(r.err.find(out == "-" ? strerror(EBADF) : strerror(ENOSPC)), std::string::npos)
          << r.err;
    }
  }
}

}  // namespace
}  // namespace refhost_test
