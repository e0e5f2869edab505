// lensbend map as a user runs it: the EXR read back through OpenEXR against
// the lens library's own planes, animated lenses, and bad input.
#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#include <gtest/gtest.h>
#include <string.h>

#include "lens/st_map.h"
#include "tests/refhost/run_tool.h"

namespace map_test {
namespace {

using refhost_test::run_lensbend;
using refhost_test::scratch_dir;
using refhost_test::tool_run;

// Runs the lensbend tool in scratch directories and checks its exit status, its two output streams
// and the files it leaves. Maps are read back by read_map into a header and three planes; the
// attribute helpers look into the header, and same_bits holds the planes against those
// lens::st_map computes from a description built in the test. Many tests end by listing the
// directory, so a missing or a stray file fails them. The last tests feed the tool's own JSON
// report, or a lens file written by hand, back in through --lens.
struct exr_map {
  Imf::Header header;
  lens::st_planes planes;
};

// Channel R becomes s, G becomes t and A becomes a. OpenEXR throws if the file cannot be opened or
// read, which fails the calling test.
exr_map read_map(const std::string &path) {
  Imf::InputFile file(path.c_str());
  exr_map m;
  m.header = file.header();
  const Imath::Box2i dw = file.header().dataWindow();
  // The window's max is the last pixel and not one past it, hence the + 1: 0 to 47 is 48 columns.
  const int W = dw.max.x - dw.min.x + 1, H = dw.max.y - dw.min.y + 1;
  m.planes.width = W;
  m.planes.height = H;
  // The planes get their full size before the frame buffer takes their addresses; resizing one
  // after that would leave OpenEXR writing to freed memory.
  for (std::vector<float> *p : {&m.planes.s, &m.planes.t, &m.planes.a})
    p->assign(size_t(W) * H, -1);
  Imf::FrameBuffer fb;
  const char *names[] = {"R", "G", "A"};
  std::vector<float> *planes[] = {&m.planes.s, &m.planes.t, &m.planes.a};
  // A slice's base is the address of pixel (0, 0), so this layout holds for a data window that
  // starts at the origin. The strides are in bytes: one float along a row, W floats from row to
  // row.
  for (int c = 0; c < 3; ++c)
    fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(planes[c]->data()),
                                   sizeof(float), sizeof(float) * W));
  file.setFrameBuffer(fb);
  // Both ends are included, so this reads every row of the window.
  file.readPixels(dw.min.y, dw.max.y);
  return m;
}

// The lookup gives null when the attribute is absent or of another type; the placeholder then
// shows up in the failure message.
std::string string_attribute(const Imf::Header &h, const char *name) {
  const Imf::StringAttribute *a = h.findTypedAttribute<Imf::StringAttribute>(name);
  return a ? a->value() : "(missing)";
}

// NaN equals nothing, itself included, so an EXPECT_EQ on a missing attribute fails whatever value
// it expects.
float float_attribute(const Imf::Header &h, const char *name) {
  const Imf::FloatAttribute *a = h.findTypedAttribute<Imf::FloatAttribute>(name);
  return a ? a->value() : NAN;
}

// The sizes are compared first, so memcmp never reads past the shorter plane. Comparing bytes
// tells -0 from 0 and lets NaNs with the same bits match.
bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A build that writes maps says so in its help, with map's options.
TEST(MapCommand, HelpOffersMap) {
  const tool_run overview = run_lensbend({"--help"});
  ASSERT_EQ(overview.status, 0);
  EXPECT_NE(overview.out.find("lensbend map [options]"), std::string::npos) << overview.out;
  // The phrase must be absent from the whole overview, not just from map's line.
  EXPECT_EQ(overview.out.find("not in this build"), std::string::npos) << overview.out;
  const tool_run help = run_lensbend({"map", "--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--direction"), std::string::npos) << help.out;
}

// What the file holds: 32-bit float R, G, A, ZIP, data window = display
// window = W x H (the undistort map with overscan: the canvas grown by it),
// the lens in its attributes, and the lens library's planes bit for bit; one
// summary line.
TEST(MapCommand, WritesTheLibrarysPlanesAsFloatExr) {
  scratch_dir dir;
  for (const char *direction : {"redistort", "undistort"}) {
    SCOPED_TRACE(direction);
    const std::string path = dir.file(std::string(direction) + ".exr");
    // Aperture, aspect, y offset and both curvatures are left out on purpose: the attribute checks
    // below expect their defaults.
    const tool_run run = run_lensbend(
        {"map",  "--direction", direction, "--width",    "48",  "--height", "27", "--distortion",
         "-0.6", "--squeeze",   "1.25",    "--x-offset", "0.5", "--focal",  "30", "--quartic",
         "0.02", "--overscan",  "3,2",     "-o",         path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(refhost_test::line_count(run.out), 1) << run.out;
    // Only the undistort map grows: 48 + 2 * 3 = 54 wide and 27 + 2 * 2 = 31 high. The redistort
    // map keeps the frame's 48 x 27.
    const bool canvas = std::string(direction) == "undistort";
    EXPECT_NE(run.out.find(path + (canvas ? ": 54x31 " : ": 48x27 ") + direction),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("flagged pixels"), std::string::npos) << run.out;

    const exr_map m = read_map(path);
    const Imf::Header &h = m.header;
    EXPECT_EQ(h.compression(), Imf::ZIP_COMPRESSION);
    EXPECT_EQ(h.dataWindow(), h.displayWindow());
    EXPECT_EQ(h.dataWindow().min, Imath::V2i(0, 0));
    // The last pixel, so one less than the size each way.
    EXPECT_EQ(h.dataWindow().max, canvas ? Imath::V2i(53, 30) : Imath::V2i(47, 26));
    std::vector<std::string> channels;
    for (auto c = h.channels().begin(); c != h.channels().end(); ++c) {
      channels.push_back(c.name());
      EXPECT_EQ(c.channel().type, Imf::FLOAT) << c.name();
    }
    // A channel list is walked in the order of its names, not in the order R, G, A.
    EXPECT_EQ(channels, (std::vector<std::string>{"A", "G", "R"}));
    EXPECT_EQ(string_attribute(h, "lensbend.direction"), direction);
    // Compares just the nine characters of "lensbend ", so a new release does not break the test.
    EXPECT_EQ(string_attribute(h, "lensbend.version").compare(0, 9, "lensbend "), 0);
    EXPECT_EQ(string_attribute(h, "lensbend.overscan"), "3,2");
    EXPECT_EQ(float_attribute(h, "lensbend.distortion"), -0.6f);
    EXPECT_EQ(float_attribute(h, "lensbend.squeeze"), 1.25f);
    EXPECT_EQ(float_attribute(h, "lensbend.quartic"), 0.02f);
    EXPECT_EQ(float_attribute(h, "lensbend.focal"), 30.0f);
    EXPECT_EQ(float_attribute(h, "lensbend.aperture"), 36.0f);
    // No aspect was given, so the image's own is expected, divided in float as here.
    EXPECT_EQ(float_attribute(h, "lensbend.aspect"), 48.0f / 27.0f);
    EXPECT_EQ(float_attribute(h, "lensbend.x_offset"), 0.5f);
    EXPECT_EQ(float_attribute(h, "lensbend.y_offset"), 0.0f);
    EXPECT_EQ(float_attribute(h, "lensbend.curvature_x"), 0.0f);
    EXPECT_EQ(float_attribute(h, "lensbend.curvature_y"), 0.0f);

    // Built apart from the tool's option parsing. Fields not set here keep the description's
    // defaults, so the comparison also needs the tool to use the same ones.
    lens::description d;
    d.width = 48, d.height = 27;
    d.cam.focal = 30, d.cam.x_offset = 0.5f;
    d.params.distortion = -0.6f, d.params.squeeze = 1.25f, d.params.quartic = 0.02f;
    // Uses the same overscan as the command line; without it the undistort planes would differ in
    // size and the redistort ones in scale.
    const lens::st_planes want =
        lens::st_map(lens::lens_model(d),
                     std::string(direction) == "redistort" ? lens::direction::redistort
                                                           : lens::direction::undistort,
                     {3, 2}, 1);
    EXPECT_TRUE(same_bits(m.planes.s, want.s));
    EXPECT_TRUE(same_bits(m.planes.t, want.t));
    EXPECT_TRUE(same_bits(m.planes.a, want.a));
    // Counts the pixels with a = 0. The count must be above zero, or the check of the summary's
    // number would prove little.
    size_t flagged = 0;
    for (float a : want.a) flagged += a == 0;
    EXPECT_GT(flagged, 0u) << "this lens folds in the corners";
    EXPECT_NE(run.out.find(", " + std::to_string(flagged) + " flagged pixels"), std::string::npos)
        << run.out;
  }
  // The two maps and nothing else: no temporary file may stay behind.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"redistort.exr", "undistort.exr"}));
}

// An animated lens: one map per row, values the table does not name from the
// options, the frame range alone when given.
// A frame's number is never cut, however wide the pattern: every frame gets a
// name of its own.
TEST(MapCommand, WideFrameNumbersNameEveryFrame) {
  scratch_dir dir;
  dir.write("t.csv", "frame,focal\n1,35\n2,36\n");
  // The 38 zeros and the two digits "01" or "02" make up the 40 places both patterns ask for.
  const std::string zeros38(38, '0');
  for (const std::string &pattern :
       {std::string("m.%040d.exr"), "h." + std::string(40, '#') + ".exr"}) {
    SCOPED_TRACE(pattern);
    const tool_run run =
        run_lensbend({"map", "--direction", "redistort", "--width", "8", "--height", "6",
                      "--frames", dir.file("t.csv"), "-o", dir.file(pattern)});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // Were the numbers cut to fewer places, the two frames could share a name and one file would
  // replace the other. The table t.csv is listed because the test wrote it.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{
                               "h." + zeros38 + "01.exr", "h." + zeros38 + "02.exr",
                               "m." + zeros38 + "01.exr", "m." + zeros38 + "02.exr", "t.csv"}));
}

// Without --frames, # and % are letters of the name; %% is one % either way.
TEST(MapCommand, WithoutFramesHashAndPercentAreLetters) {
  scratch_dir dir;
  for (const char *name : {"take#2.exr", "m.%04d.exr", "100%%.exr"}) {
    const tool_run run = run_lensbend(
        {"map", "--direction", "redistort", "--width", "8", "--height", "6", "-o", dir.file(name)});
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
  }
  // Only the doubled % changes, to a single one; %04d stays as typed, since there is no frame
  // number to put in.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"100%.exr", "m.%04d.exr", "take#2.exr"}));
}

// Runs the same table twice, whole and with a frame range, under the two pattern styles, then
// reads some of the maps back and checks their header and s plane.
TEST(MapCommand, WritesOneMapPerFrameOfTheTable) {
  scratch_dir dir;
  // The rows are out of order, so the values must follow the frame number and not the position of
  // the row.
  dir.write("zoom.csv", "frame,focal,distortion\n1003,40,0.03\n1001,30,0.01\n1002,35,0.02\n");
  // The table has no squeeze column, so the option's 1.5 must reach every frame.
  const std::vector<std::string> common = {
      "map",       "--direction", "redistort", "--width",           "16", "--height", "9",
      "--squeeze", "1.5",         "--frames",  dir.file("zoom.csv")};
  std::vector<std::string> all = common;
  all.push_back("-o");
  all.push_back(dir.file("all.%04d.exr"));
  tool_run run = run_lensbend(all);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(refhost_test::line_count(run.out), 3) << run.out;
  // The range includes both ends: 1002-1003 writes two maps, and no part.1001.exr may appear in
  // the listing.
  std::vector<std::string> range = common;
  for (const std::string &a : {std::string("-o"), dir.file("part.####.exr"),
                               std::string("--frame-range"), std::string("1002-1003")})
    range.push_back(a);
  run = run_lensbend(range);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"all.1001.exr", "all.1002.exr", "all.1003.exr",
                                      "part.1002.exr", "part.1003.exr", "zoom.csv"}));
  const struct {
    const char *file, *frame;
    float focal, distortion;
  } frames[] = {{"all.1001.exr", "1001", 30, 0.01f},
                {"all.1003.exr", "1003", 40, 0.03f},
                {"part.1002.exr", "1002", 35, 0.02f}};
  for (const auto &f : frames) {
    SCOPED_TRACE(f.file);
    const exr_map m = read_map(dir.file(f.file));
    // The frame attribute is a string, so it is compared as text.
    EXPECT_EQ(string_attribute(m.header, "lensbend.frame"), f.frame);
    EXPECT_EQ(float_attribute(m.header, "lensbend.focal"), f.focal);
    EXPECT_EQ(float_attribute(m.header, "lensbend.distortion"), f.distortion);
    EXPECT_EQ(float_attribute(m.header, "lensbend.squeeze"), 1.5f);
    // Rebuilt from the row's focal and distortion and the option's squeeze; what is left unset
    // stays at the defaults.
    lens::description d;
    d.width = 16, d.height = 9;
    d.cam.focal = f.focal;
    d.params.distortion = f.distortion, d.params.squeeze = 1.5f;
    EXPECT_TRUE(
        same_bits(m.planes.s, lens::st_map(lens::lens_model(d), lens::direction::redistort).s));
  }
}

// What a shell command prints on standard output, and its exit status.
std::pair<int, std::string> shell_output(const std::string &command) {
  std::string out;
  // popen passes on standard output alone, so callers add 2>&1 to see a command's errors as well.
  FILE *pipe = popen(command.c_str(), "r");
  // A status of -1 cannot be taken for success, and the callers expect 0.
  if (!pipe) return {-1, ""};
  char buffer[4096];
  // Reads to the end before closing: a child with more to print than the pipe holds would
  // otherwise be stuck or cut off.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // pclose waits for the child and returns its wait status, which is 0 only when the command
  // exited normally with 0.
  return {pclose(pipe), out};
}

// Every compression a map takes: the file says it, OpenEXR and oiiotool read
// it, and the pixels are zip's bit for bit; the summary names it.
TEST(MapCommand, EveryLosslessCompressionGivesTheSamePixels) {
  scratch_dir dir;
  const std::vector<std::string> lens = {
      "map",          "--direction", "undistort", "--width", "64",         "--height", "36",
      "--distortion", "0.12",        "--quartic", "0.01",    "--overscan", "2,1"};
  const struct {
    const char *name;
    Imf::Compression imf;
  } compressions[] = {{"none", Imf::NO_COMPRESSION},
                      {"rle", Imf::RLE_COMPRESSION},
                      {"zips", Imf::ZIPS_COMPRESSION},
                      {"zip", Imf::ZIP_COMPRESSION},
                      {"piz", Imf::PIZ_COMPRESSION}};
  // This run names no compression, so it proves that the default is zip and also supplies the
  // planes the others are held against.
  std::vector<std::string> args = lens;
  args.insert(args.end(), {"-o", dir.file("default.exr")});
  ASSERT_EQ(run_lensbend(args).status, 0);
  const exr_map zip = read_map(dir.file("default.exr"));
  EXPECT_EQ(zip.header.compression(), Imf::ZIP_COMPRESSION);
  for (const auto &c : compressions) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".exr");
    // Starts again from the shared options, as insert appends and the last round's --compression
    // and -o would pile up.
    args = lens;
    args.insert(args.end(), {"--compression", c.name, "-o", path});
    const tool_run run = run_lensbend(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The space after the name matters: without it "zip" would also match a summary that says
    // "zips".
    EXPECT_NE(run.out.find(std::string(", EXR ") + c.name + " "), std::string::npos) << run.out;
    const exr_map m = read_map(path);
    EXPECT_EQ(m.header.compression(), c.imf);
    EXPECT_EQ(string_attribute(m.header, "lensbend.direction"), "undistort");
    EXPECT_TRUE(same_bits(m.planes.s, zip.planes.s));
    EXPECT_TRUE(same_bits(m.planes.t, zip.planes.t));
    EXPECT_TRUE(same_bits(m.planes.a, zip.planes.a));
  }
  // oiiotool reads each (one run for all: it is slow to start) and finds
  // its pixels those of zip, to the bit.
  std::string files, diffs;
  // Builds two command tails in one pass: the plain paths for --info, and for the comparison each
  // path followed by --diff --pop, which compares it with the image below and drops it, so that
  // default.exr is on top again for the next.
  for (const auto &c : compressions) {
    // Quoted for the shell, which splits the command line at spaces.
    const std::string path = "'" + dir.file(std::string(c.name) + ".exr") + "'";
    files += " " + path;
    diffs += " " + path + " --diff --pop";
  }
  const std::string oiiotool = std::string("'") + QLB_OIIOTOOL + "'";
  const auto [status, info] = shell_output(oiiotool + " --info -v" + files + " 2>&1");
  EXPECT_EQ(status, 0) << info;
  size_t at = 0;
  for (const auto &c : compressions) {
    SCOPED_TRACE(c.name);
    // Each search starts where the last block ended, so the files must be reported in the order
    // they were given.
    at = info.find(std::string(c.name) + ".exr", at);
    ASSERT_NE(at, std::string::npos) << info;
    // A file's block is taken to run from its name to the next "Linear". If there is none, substr
    // takes the rest of the text.
    const size_t next = info.find("Linear", at);
    const std::string block = info.substr(at, next - at);
    // The undistort map with overscan 2,1 is the canvas grown by it.
    EXPECT_NE(block.find("68 x   38, 3 channel, float openexr"), std::string::npos) << block;
    // The closing quote keeps zip from matching zips.
    EXPECT_NE(block.find(std::string("compression: \"") + c.name + "\""), std::string::npos)
        << block;
    EXPECT_NE(block.find("lensbend.overscan: \"2,1\""), std::string::npos) << block;
    at = next;
  }
  // With both limits at 0, a single differing pixel is enough to fail a comparison.
  const auto [diff_status, diff] = shell_output(oiiotool + " --fail 0 --failpercent 0 '" +
                                                dir.file("default.exr") + "'" + diffs + " 2>&1");
  EXPECT_EQ(diff_status, 0) << diff;
  // Counts the lines that begin with PASS. One is expected per compression, which shows that every
  // comparison ran; the exit status alone would not.
  size_t passes = 0;
  for (size_t p = diff.find("\nPASS"); p != std::string::npos; p = diff.find("\nPASS", p + 1))
    ++passes;
  EXPECT_EQ(passes, std::size(compressions)) << diff;
}

// Progress is for a person at a terminal: a share of the rows made and
// encoded, redrawn in place on standard error and erased at the end, each
// frame of a sequence named; the summary lines go to standard output apart
// from it. Never with -q, never into a pipe.
TEST(MapCommand, ProgressOnlyOnATerminal) {
  scratch_dir dir;
  const std::string path = dir.file("p.exr");
  // Long enough on one thread for a few redraws.
  const tool_run shown = refhost_test::run_lensbend_on_terminal(
      {"map", "--direction", "redistort", "--distortion", "0.1", "--threads", "1", "-o", path});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The first thing written must be a return and a share of 0%, so the line is drawn from its
  // start.
  EXPECT_EQ(shown.err.rfind("\rlensbend: " + path + ": 0%", 0), 0u) << shown.err;
  EXPECT_NE(shown.err.find("%, "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find(" s left"), std::string::npos) << shown.err;
  EXPECT_EQ(shown.err.find('\n'), std::string::npos) << "progress must stay on one line";
  // Ends on a blanked line: spaces, then a return.
  const size_t last_return = shown.err.rfind('\r', shown.err.size() - 2);
  ASSERT_NE(last_return, std::string::npos);
  // After that return, the first character that is not a space must be the very last one, so no
  // progress text is left on the line.
  EXPECT_EQ(shown.err.find_first_not_of(' ', last_return + 1), shown.err.size() - 1) << shown.err;
  EXPECT_EQ(refhost_test::line_count(shown.out), 1) << shown.out;

  // Two rows, so the progress has to count (1/2) and then (2/2).
  dir.write("t.csv", "frame,distortion\n1,0.1\n2,0.2\n");
  const tool_run sequence = refhost_test::run_lensbend_on_terminal(
      {"map", "--direction", "redistort", "--width", "960", "--height", "540", "--threads", "1",
       "--frames", dir.file("t.csv"), "-o", dir.file("s.#.exr")});
  ASSERT_EQ(sequence.status, 0) << sequence.err;
  EXPECT_NE(sequence.err.find("lensbend: " + dir.file("s.1.exr") + " (1/2): "), std::string::npos)
      << sequence.err;
  EXPECT_NE(sequence.err.find("lensbend: " + dir.file("s.2.exr") + " (2/2): "), std::string::npos)
      << sequence.err;
  EXPECT_EQ(sequence.err.find('\n'), std::string::npos);
  // One summary line per frame, on standard output even while progress is drawn on standard error.
  EXPECT_EQ(refhost_test::line_count(sequence.out), 2) << sequence.out;

  // An auto canvas, known only once its frame starts: the share still ends
  // at 100% and the time left is never negative.
  const tool_run grown = refhost_test::run_lensbend_on_terminal(
      {"map", "--direction", "undistort", "--overscan", "auto", "--width", "960", "--height", "540",
       "--threads", "1", "--frames", dir.file("t.csv"), "-o", dir.file("g.#.exr")});
  ASSERT_EQ(grown.status, 0) << grown.err;
  // Starts below any real share, so output without a single percentage fails the check for 100.
  int largest = -1;
  // From each % sign it steps back over the digits before it: in "57%" it stops at the 5 and reads
  // 57.
  for (size_t at = grown.err.find('%'); at != std::string::npos; at = grown.err.find('%', at + 1)) {
    size_t digits = at;
    while (digits > 0 && isdigit(static_cast<unsigned char>(grown.err[digits - 1]))) --digits;
    // A % with no digit before it is passed over, because stoi throws on an empty string.
    if (digits < at) largest = std::max(largest, std::stoi(grown.err.substr(digits, at - digits)));
  }
  // Equality checks both ways: the share reaches 100 and no redraw goes past it.
  EXPECT_EQ(largest, 100) << grown.err;
  // The time left follows the share after a comma and a space, so a negative one would show up as
  // ", -".
  EXPECT_EQ(grown.err.find(", -"), std::string::npos) << grown.err;

  // On a terminal as well, so the silence comes from -q and not from the kind of output.
  const tool_run quiet =
      refhost_test::run_lensbend_on_terminal({"map", "-q", "--direction", "redistort", "--width",
                                              "64", "--height", "32", "-o", dir.file("q.exr")});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");  // no summary either

  // The same small map without -q and without a terminal: the summary stays and the progress goes.
  const tool_run piped = run_lensbend({"map", "--direction", "redistort", "--width", "64",
                                       "--height", "32", "-o", dir.file("r.exr")});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(refhost_test::line_count(piped.out), 1);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"g.1.exr", "g.2.exr", "p.exr", "q.exr",
                                                     "r.exr", "s.1.exr", "s.2.exr", "t.csv"}));
}

}  // namespace
}  // namespace map_test

namespace map_test {
namespace {

// Takes a by value, so the option lists the tests share are never changed. The order is kept:
// first a, then b.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What `info --json` prints is a lens file: through --lens, map, render and
// trace make what the options that made it make, to the byte.
TEST(LensFile, InfoJsonIsALensFileForEveryCommand) {
  scratch_dir dir;
  // The quartic is given in hexadecimal, which fixes its bits; they must survive the decimal text
  // of the report for the files to match.
  const std::vector<std::string> lens = {
      "--width", "48",           "--height", "27",        "--focal", "30",        "--x-offset",
      "0.3",     "--distortion", "0.1",      "--squeeze", "1.2",     "--quartic", "0x1.99999ap-10"};
  const tool_run info = run_lensbend(plus({"info", "--json"}, lens));
  ASSERT_EQ(info.status, 0) << info.err;
  // The report is saved just as printed, so a stray line on standard output would break the parse.
  dir.write("lens.json", info.out);
  const std::vector<std::string> from_file = {"--lens", dir.file("lens.json")};
  for (const char *direction : {"redistort", "undistort"}) {
    SCOPED_TRACE(direction);
    const std::vector<std::string> map = {"map", "--direction", direction};
    // Made from the options; the next run makes the same map from the file. The second direction
    // writes over both.
    ASSERT_EQ(run_lensbend(plus(plus(map, lens), {"-o", dir.file("a.exr")})).status, 0);
    const tool_run run = run_lensbend(plus(plus(map, from_file), {"-o", dir.file("b.exr")}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("48x27"), std::string::npos) << "the size from the file: " << run.out;
    // Whole files are compared, header included, so no attribute may depend on whether a value
    // came from an option or from the file.
    EXPECT_EQ(refhost_test::read_file(dir.file("a.exr")),
              refhost_test::read_file(dir.file("b.exr")));
  }
  // Adding an empty list changes nothing; the lens options already follow the output name.
  ASSERT_EQ(run_lensbend(plus(plus({"render", "-o", dir.file("a.png")}, lens), {})).status, 0);
  ASSERT_EQ(run_lensbend(plus({"render", "-o", dir.file("b.png")}, from_file)).status, 0);
  EXPECT_EQ(refhost_test::read_file(dir.file("a.png")), refhost_test::read_file(dir.file("b.png")));
  // One direction straight along -z and two off to the sides, where the lens bends.
  const std::string directions = "0 0 -1\n0.3 -0.2 -1\n-0.61 0.4 -0.9\n";
  const tool_run a = run_lensbend(plus({"trace"}, lens), directions);
  const tool_run b = run_lensbend(plus({"trace"}, from_file), directions);
  // Two failed runs could print the same nothing, so the first must succeed before the outputs are
  // compared.
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
}

// The file supplies the values; an option or a column overrides it, and the
// summary says which came from where.
TEST(LensFile, OptionsAndColumnsOverrideTheFile) {
  scratch_dir dir;
  // The distortion here differs from both the option's 0.1 and the column's 0.05, so whichever
  // value is used can be told by its source.
  dir.write("l.json",
            "{\"camera\": {\"focal\": 40}, \"lens\": {\"distortion\": 0.2}, "
            "\"width\": 32, \"height\": 18}");
  dir.write("t.csv", "frame,distortion\n7,0.05\n");
  const std::string file = dir.file("l.json");
  // Only the width is overridden. The height stays the file's 18, and the aspect follows the mixed
  // size: 16 / 18 = 0.888889.
  const tool_run info =
      run_lensbend({"info", "--lens", file, "--distortion", "0.1", "--width", "16"});
  ASSERT_EQ(info.status, 0) << info.err;
  // Matched from the start of the output through the end of its first line, so the list of sources
  // must be complete and in this order.
  EXPECT_EQ(info.out.rfind("lensbend: info: 16x18, focal 40, aperture 36, aspect 0.888889 (focal "
                           "from " +
                               file + "; distortion from the options)\n",
                           0),
            0u)
      << info.out;

  // No size is given here, so it comes from the file, and the aspect checked below is 32 / 18.
  const tool_run map = run_lensbend({"map", "--direction", "redistort", "--lens", file, "--frames",
                                     dir.file("t.csv"), "-o", dir.file("m.%d.exr")});
  ASSERT_EQ(map.status, 0) << map.err;
  EXPECT_NE(map.out.find("(focal from " + file + "; distortion from " + dir.file("t.csv") + ")"),
            std::string::npos)
      << map.out;
  // The header is copied out, as the map returned by read_map is gone after this statement.
  const Imf::Header h = read_map(dir.file("m.7.exr")).header;
  EXPECT_EQ(float_attribute(h, "lensbend.distortion"), 0.05f);
  EXPECT_EQ(float_attribute(h, "lensbend.focal"), 40.0f);
  EXPECT_EQ(float_attribute(h, "lensbend.aspect"), 32.0f / 18.0f);
}

}  // namespace
}  // namespace map_test
