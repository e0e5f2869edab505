// lensbend warp as a user sees it: what a file keeps through it (every
// channel, the header, the pixel types), canvases in formats without a data
// window, sequences, and bad input.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <math.h>

#include <fstream>
#include <future>

#include "tests/plates/plate_images.h"

namespace plates_test {
namespace {

using refhost_test::run_lensbend;
using refhost_test::scratch_dir;
using refhost_test::tool_run;

// A render's EXR: half R, G, B, A, float Z, a half AOV, the studio's own
// attributes, a colour space, a timecode, PIZ, 32x32 tiles. Channel k holds (k + 1)
// times the plate's R, so that each warped channel must be (k + 1) times
// the warped R: every channel through the same positions.
void write_render_exr(const std::string &path, int W, int H) {
  const OIIO::ImageBuf plate = photographic_plate(W, H, 3);
  OIIO::ImageSpec spec(W, H, 6, OIIO::TypeDesc::HALF);
  spec.channelnames = {"R", "G", "B", "A", "Z", "diffuse.R"};
  spec.channelformats = {OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF,  OIIO::TypeDesc::HALF,
                         OIIO::TypeDesc::HALF, OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::HALF};
  spec.alpha_channel = 3;
  spec.z_channel = 4;
  spec.attribute("compression", "piz");
  spec.tile_width = spec.tile_height = 32;
  spec.attribute("oiio:ColorSpace", "ACEScg");
  spec.attribute("studio:shot", "sq010_sh0420");
  spec.attribute("studio:take", 7);
  const unsigned timecode[2] = {0x01020304u, 0};
  spec.attribute("smpte:TimeCode", OIIO::TypeTimeCode, timecode);
  std::vector<float> pixels(size_t(W) * H * 6);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float r;
      plate.getpixel(x, y, &r, 1);
      for (int k = 0; k < 6; ++k) pixels[(size_t(y) * W + x) * 6 + k] = (k + 1) * r;
    }
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, spec));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
  ASSERT_TRUE(out->close());
}

TEST(WarpCommand, KeepsEveryChannelTheHeaderTheTilesAndThePixelTypes) {
  scratch_dir dir;
  const int W = 96, H = 54;
  write_render_exr(dir.file("render.exr"), W, H);
  // What OpenImageIO reads the file's colour space as.
  const std::string colour_space = OIIO::ImageInput::open(dir.file("render.exr"))
                                       ->spec()
                                       .get_string_attribute("oiio:ColorSpace");
  for (const char *type : {"", "float"}) {
    SCOPED_TRACE(*type ? type : "kept");
    std::vector<std::string> args = {
        "warp", "--direction",          "undistort", "--overscan",       "auto", "--distortion",
        "0.1",  dir.file("render.exr"), "-o",        dir.file("out.exr")};
    if (*type) args.insert(args.end(), {"-d", type});
    const tool_run run = run_lensbend(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("6 channels (R,G,B,A,Z,diffuse.R)"), std::string::npos) << run.out;

    auto in = OIIO::ImageInput::open(dir.file("out.exr"));
    ASSERT_TRUE(in);
    const OIIO::ImageSpec spec = in->spec();
    EXPECT_EQ(spec.channelnames, (std::vector<std::string>{"R", "G", "B", "A", "Z", "diffuse.R"}));
    const OIIO::TypeDesc h = OIIO::TypeDesc::HALF, f = OIIO::TypeDesc::FLOAT;
    const std::vector<OIIO::TypeDesc> kept = {h, h, h, h, f, h}, all_float(6, f);
    std::vector<OIIO::TypeDesc> types = spec.channelformats;
    if (types.empty()) types.assign(6, spec.format);
    EXPECT_EQ(types, *type ? all_float : kept);
    EXPECT_EQ(spec.alpha_channel, 3);
    EXPECT_EQ(spec.z_channel, 4);
    EXPECT_EQ(spec.get_string_attribute("studio:shot"), "sq010_sh0420");
    EXPECT_EQ(spec.get_int_attribute("studio:take"), 7);
    EXPECT_EQ(spec.get_string_attribute("oiio:ColorSpace"), colour_space);
    EXPECT_EQ(spec.get_string_attribute("compression"), "piz");
    EXPECT_EQ(spec.tile_width, 32);
    EXPECT_EQ(spec.tile_height, 32);
    const OIIO::ParamValue *tc = spec.find_attribute("smpte:TimeCode");
    ASSERT_TRUE(tc);
    EXPECT_EQ(static_cast<const unsigned *>(tc->data())[0], 0x01020304u);
    // The display window is the frame, the data window the canvas around it.
    EXPECT_EQ(spec.full_width, W);
    EXPECT_EQ(spec.full_height, H);
    EXPECT_LT(spec.x, 0);
    EXPECT_EQ(spec.width, W - 2 * spec.x);

    const OIIO::ImageBuf got = read_image(dir.file("out.exr"));
    double worst = 0, largest = 0;
    std::vector<float> p(6);
    for (int y = spec.y; y < spec.y + spec.height; ++y)
      for (int x = spec.x; x < spec.x + spec.width; ++x) {
        got.getpixel(x, y, p.data(), 6);
        largest = std::max(largest, fabs(static_cast<double>(p[0])));
        // Half channels hold 11 bits.
        for (int k = 1; k < 6; ++k)
          worst = std::max(worst, fabs(static_cast<double>(p[k] - (k + 1) * p[0])) / (k + 1));
      }
    EXPECT_GT(largest, 0.3);
    EXPECT_LT(worst, 2e-3 * largest) << "a channel warped apart from R";
  }
}

// --compression writes what it names, lossy ones too (usual for plates);
// a lossless one changes no pixel of what the input's own (PIZ) gives.
TEST(WarpCommand, CompressionAsAsked) {
  scratch_dir dir;
  write_render_exr(dir.file("render.exr"), 64, 36);
  const char *names[] = {"", "none", "zips", "dwaa", "b44"};
  // Side by side: each run loads OpenImageIO's libraries.
  std::vector<std::future<tool_run>> runs;
  for (const char *name : names) {
    std::vector<std::string> args = {
        "warp",      "--direction",
        "undistort", "--distortion",
        "0.1",       dir.file("render.exr"),
        "-o",        dir.file(std::string(*name ? name : "kept") + ".exr")};
    if (*name) args.insert(args.end(), {"--compression", name});
    runs.push_back(std::async(std::launch::async, [args] { return run_lensbend(args); }));
  }
  for (std::future<tool_run> &run : runs) {
    const tool_run r = run.get();
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const OIIO::ImageBuf kept = read_image(dir.file("kept.exr"));
  for (const char *name : names) {
    SCOPED_TRACE(*name ? name : "kept");
    const std::string path = dir.file(std::string(*name ? name : "kept") + ".exr");
    auto in = OIIO::ImageInput::open(path);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().get_string_attribute("compression"), *name ? name : "piz");
    EXPECT_EQ(in->spec().get_string_attribute("studio:shot"), "sq010_sh0420");
    const OIIO::ImageBuf got = read_image(path);
    const OIIO::ImageBufAlgo::CompareResults diff =
        OIIO::ImageBufAlgo::compare(got, kept, 0.0f, 0.0f);
    if (std::string(name) == "none" || std::string(name) == "zips") {
      EXPECT_EQ(diff.maxerror, 0.0) << "a lossless compression changed a pixel";
    } else if (*name) {
      EXPECT_GT(diff.maxerror, 0.0) << "a lossy compression left every half as it was";
    }
  }
}

// A format without a data window gets the whole canvas as its image, and
// the summary says how to take it back; redistort with that --overscan
// gives the frame again.
TEST(WarpCommand, CanvasInAFormatWithoutADataWindow) {
  scratch_dir dir;
  const int W = 128, H = 72;
  write_image(photographic_plate(W, H, 5), dir.file("plate.png"), OIIO::TypeDesc::UINT16);
  const tool_run run =
      run_lensbend({"warp", "--direction", "undistort", "--overscan", "auto", "--distortion", "0.1",
                    dir.file("plate.png"), "-o", dir.file("u.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t at = run.out.find("redistort it with --overscan ");
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("png has no data window"), std::string::npos) << run.out;
  const std::string overscan = run.out.substr(at + 29, run.out.find(')', at) - (at + 29));
  const int X = std::stoi(overscan), Y = std::stoi(overscan.substr(overscan.find(',') + 1));
  EXPECT_GT(X, 0);
  const OIIO::ImageBuf canvas = read_image(dir.file("u.png"));
  EXPECT_EQ(canvas.spec().width, W + 2 * X);
  EXPECT_EQ(canvas.spec().height, H + 2 * Y);
  auto in = OIIO::ImageInput::open(dir.file("u.png"));
  ASSERT_TRUE(in);
  EXPECT_EQ(in->spec().format, OIIO::TypeDesc::UINT16) << "the type is kept";

  const tool_run back =
      run_lensbend({"warp", "--direction", "redistort", "--overscan", overscan, "--distortion",
                    "0.1", dir.file("u.png"), "-o", dir.file("back.png")});
  ASSERT_EQ(back.status, 0) << back.err;
  const OIIO::ImageBuf got = read_image(dir.file("back.png")),
                       want = read_image(dir.file("plate.png"));
  ASSERT_EQ(got.spec().width, W);
  ASSERT_EQ(got.spec().height, H);
  EXPECT_GT(smallest(got, 3), 0.999f);
  EXPECT_LT(mean_difference(got, want, 3, 0, 0, W, H), 0.015);
}

// A tiled plate keeps its tiles in a format that has them and is written in
// scanlines in one that has none.
TEST(WarpCommand, TilesWhereTheFormatHasThem) {
  scratch_dir dir;
  OIIO::ImageBuf plate = photographic_plate(80, 48, 2);
  plate.set_write_tiles(16, 16);
  ASSERT_TRUE(plate.write(dir.file("tiled.exr"), OIIO::TypeDesc::HALF));
  const struct {
    const char *name;
    int tile;
  } outputs[] = {{"out.tif", 16}, {"out.png", 0}, {"out.dpx", 0}};
  for (const auto &o : outputs) {
    SCOPED_TRACE(o.name);
    const tool_run run = run_lensbend({"warp", "--direction", "undistort", "--distortion", "0.1",
                                       dir.file("tiled.exr"), "-o", dir.file(o.name)});
    ASSERT_EQ(run.status, 0) << run.err;
    auto in = OIIO::ImageInput::open(dir.file(o.name));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().tile_width, o.tile);
    EXPECT_EQ(in->spec().tile_height, o.tile);
    EXPECT_EQ(in->spec().width, 80);
  }
}

// The frame is the display window wherever it starts: a plate whose frame
// is at 10,20 warps to the same pixels as the plate at 0,0, the windows
// moved with it, and back again.
TEST(WarpCommand, TheFrameIsTheDisplayWindowWhereverItStarts) {
  scratch_dir dir;
  const int W = 96, H = 54;
  OIIO::ImageBuf plate = photographic_plate(W, H, 4);
  write_image(plate, dir.file("at0.exr"));
  plate.set_origin(10, 20);
  plate.set_full(10, 10 + W, 20, 20 + H, 0, 1);
  write_image(plate, dir.file("at10.exr"));
  for (const char *name : {"at0", "at10"}) {
    const std::string in = dir.file(std::string(name) + ".exr");
    const std::string flat = dir.file(std::string(name) + "_flat.exr");
    ASSERT_EQ(run_lensbend({"warp", "--direction", "undistort", "--overscan", "auto",
                            "--distortion", "0.1", in, "-o", flat, "-q"})
                  .status,
              0);
    ASSERT_EQ(run_lensbend({"warp", "--direction", "redistort", "--distortion", "0.1", flat, "-o",
                            dir.file(std::string(name) + "_back.exr"), "-q"})
                  .status,
              0);
  }
  for (const char *stage : {"_flat", "_back"}) {
    SCOPED_TRACE(stage);
    const OIIO::ImageBuf a = read_image(dir.file(std::string("at0") + stage + ".exr")),
                         b = read_image(dir.file(std::string("at10") + stage + ".exr"));
    const OIIO::ImageSpec &sa = a.spec(), &sb = b.spec();
    EXPECT_EQ(sb.full_x, sa.full_x + 10);
    EXPECT_EQ(sb.full_y, sa.full_y + 20);
    EXPECT_EQ(sb.full_width, W);
    EXPECT_EQ(sb.x, sa.x + 10);
    EXPECT_EQ(sb.y, sa.y + 20);
    EXPECT_EQ(sb.width, sa.width);
    EXPECT_EQ(sb.height, sa.height);
    EXPECT_EQ(mean_difference(a, b, 4, sa.x, sa.y, sa.x + sa.width, sa.y + sa.height, 10, 20), 0.0);
  }
}

// A render's data window inside the frame (a bounding box) means black
// beyond it: warped, it gives what the frame with black written out gives.
TEST(WarpCommand, BlackBeyondABoundingBox) {
  scratch_dir dir;
  const int W = 96, H = 54;
  const OIIO::ImageBuf plate = photographic_plate(W, H, 6);
  const OIIO::ROI box(30, 70, 16, 36, 0, 1, 0, 4);
  OIIO::ImageBuf boxed = OIIO::ImageBufAlgo::cut(plate, box), black;
  ASSERT_TRUE(black.copy(plate));
  boxed.set_origin(box.xbegin, box.ybegin);
  boxed.set_full(0, W, 0, H, 0, 1);
  const float zero[4] = {0, 0, 0, 0};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (!box.contains(x, y)) black.setpixel(x, y, zero, 4);
  write_image(boxed, dir.file("boxed.exr"));
  write_image(black, dir.file("black.exr"));
  for (const char *name : {"boxed", "black"})
    ASSERT_EQ(run_lensbend({"warp", "--direction", "redistort", "--distortion", "0.1",
                            dir.file(std::string(name) + ".exr"), "-o",
                            dir.file(std::string(name) + "_out.exr"), "-q"})
                  .status,
              0);
  const OIIO::ImageBuf a = read_image(dir.file("boxed_out.exr")),
                       b = read_image(dir.file("black_out.exr"));
  EXPECT_EQ(a.spec().width, W);
  EXPECT_EQ(mean_difference(a, b, 4, 0, 0, W, H), 0.0);
}

// Frames of a sequence, by range or table; each output the warp of its own
// frame with its own lens, as a lens file gives it too.
TEST(WarpCommand, SequencesByRangeAndByTable) {
  scratch_dir dir;
  const int W = 64, H = 36;
  for (int f = 1; f <= 4; ++f)
    write_image(photographic_plate(W, H, 10 + f),
                dir.file("plate." + std::to_string(1000 + f) + ".exr"));
  const tool_run range = run_lensbend({"warp", "--direction", "undistort", "--distortion", "0.05",
                                       dir.file("plate.%04d.exr"), "-o", dir.file("out.####.exr"),
                                       "--frame-range", "1002-1004"});
  ASSERT_EQ(range.status, 0) << range.err;
  EXPECT_EQ(refhost_test::line_count(range.out), 3) << range.out;
  for (int f = 1001; f <= 1004; ++f)
    EXPECT_EQ(OIIO::Filesystem::exists(dir.file("out." + std::to_string(f) + ".exr")), f > 1001)
        << f;

  // An animated lens: frame 1003's output is the single warp with its row's
  // values, the others from the options.
  dir.write("zoom.csv", "frame,distortion,focal\n1001,0.02,35\n1003,0.09,40\n1004,0.1,41\n");
  const tool_run table = run_lensbend(
      {"warp", "--direction", "redistort", "--squeeze", "1.2", dir.file("plate.####.exr"), "-o",
       dir.file("anim.%d.exr"), "--frames", dir.file("zoom.csv"), "--frame-range", "1002-1004"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(refhost_test::line_count(table.out), 2) << table.out;
  EXPECT_FALSE(OIIO::Filesystem::exists(dir.file("anim.1001.exr")));
  const tool_run one =
      run_lensbend({"warp", "--direction", "redistort", "--squeeze", "1.2", "--distortion", "0.09",
                    "--focal", "40", dir.file("plate.1003.exr"), "-o", dir.file("one.exr")});
  ASSERT_EQ(one.status, 0) << one.err;
  const OIIO::ImageBuf a = read_image(dir.file("anim.1003.exr")),
                       b = read_image(dir.file("one.exr"));
  EXPECT_EQ(mean_difference(a, b, 4, 0, 0, W, H), 0.0);
  EXPECT_GT(mean_difference(read_image(dir.file("anim.1004.exr")), b, 4, 0, 0, W, H), 0.0);

  // The same lens from a lens file, under an option; the image's size, not
  // the file's, is the frame.
  dir.write("lens.json",
            "{\"camera\": {\"focal\": 40}, \"lens\": {\"distortion\": 0.09, \"squeeze\": 3}, "
            "\"width\": 1920, \"height\": 1080}");
  const tool_run file =
      run_lensbend({"warp", "--direction", "redistort", "--lens", dir.file("lens.json"),
                    "--squeeze", "1.2", dir.file("plate.1003.exr"), "-o", dir.file("file.exr")});
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(mean_difference(read_image(dir.file("file.exr")), b, 4, 0, 0, W, H), 0.0);

  // The same lens from a lens file under the table's columns: the same
  // frames, and the summary says which value came from where.
  dir.write("under_table.json", "{\"lens\": {\"squeeze\": 1.2, \"distortion\": 0.5}}");
  const tool_run by_table =
      run_lensbend({"warp", "--direction", "redistort", "--lens", dir.file("under_table.json"),
                    dir.file("plate.####.exr"), "-o", dir.file("file.%d.exr"), "--frames",
                    dir.file("zoom.csv"), "--frame-range", "1003-1003"});
  ASSERT_EQ(by_table.status, 0) << by_table.err;
  EXPECT_NE(by_table.out.find("(focal, distortion from " + dir.file("zoom.csv") +
                              "; squeeze from " + dir.file("under_table.json") + ")"),
            std::string::npos)
      << by_table.out;
  EXPECT_EQ(mean_difference(read_image(dir.file("file.1003.exr")), b, 4, 0, 0, W, H), 0.0);
}

// A missing frame is named before anything is written; a frame that fails
// while the sequence runs is named, and the summary lists the frames that
// were written, which are complete and the only ones there.
TEST(WarpCommand, MissingAndFailingFramesAreNamed) {
  scratch_dir dir;
  const int W = 64, H = 36;
  for (int f : {1, 2, 4, 5})
    write_image(photographic_plate(W, H, f), dir.file("p." + std::to_string(f) + ".exr"));
  const std::vector<std::string> base = {
      "warp", "--direction",        "undistort", "--distortion",
      "0.05", dir.file("p.%d.exr"), "-o",        dir.file("o.%d.exr")};
  std::vector<std::string> args = base;
  args.insert(args.end(), {"--frame-range", "1-5"});
  const tool_run missing = run_lensbend(args);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("frame 3: '" + dir.file("p.3.exr") + "': no such file"),
            std::string::npos)
      << missing.err;
  for (int f = 1; f <= 5; ++f)
    EXPECT_FALSE(OIIO::Filesystem::exists(dir.file("o." + std::to_string(f) + ".exr")));

  // Frame 3 with a whole header and half its pixels.
  write_image(photographic_plate(W, H, 3), dir.file("whole.exr"));
  const std::string bytes = refhost_test::read_file(dir.file("whole.exr"));
  std::ofstream(dir.file("p.3.exr"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  const tool_run failing = run_lensbend(args);
  EXPECT_EQ(failing.status, 2);
  EXPECT_NE(failing.err.find("frame 3: '" + dir.file("p.3.exr") + "'"), std::string::npos)
      << failing.err;
  const size_t at = failing.err.find("(frames written: ");
  ASSERT_NE(at, std::string::npos) << failing.err;
  EXPECT_NE(failing.err.find(", of 5)"), std::string::npos) << failing.err;
  const std::string listed = failing.err.substr(at + 17, failing.err.find(", of 5") - at - 17);
  for (int f = 1; f <= 5; ++f) {
    const bool exists = OIIO::Filesystem::exists(dir.file("o." + std::to_string(f) + ".exr"));
    const bool named = f != 3 && (listed.find(std::to_string(f)) != std::string::npos ||
                                  (listed.find("-") != std::string::npos && f >= listed[0] - '0' &&
                                   f <= listed.back() - '0'));
    EXPECT_EQ(exists, named) << "frame " << f << ", listed '" << listed << "'";
    if (exists) {
      EXPECT_EQ(read_image(dir.file("o." + std::to_string(f) + ".exr")).spec().width, W);
    }
  }
  EXPECT_FALSE(OIIO::Filesystem::exists(dir.file("o.3.exr")));
}

// lensbend-warp runs in lensbend's frame: a summary line that cannot reach
// standard output is an error, as for every command, and the frame it was
// about is still whole.
TEST(WarpCommand, StandardOutputThatCannotBeWrittenIsReported) {
  scratch_dir dir;
  write_image(photographic_plate(32, 18), dir.file("plate.exr"));
  for (const char *device : {"/dev/full", "-"}) {
    SCOPED_TRACE(device);
    const tool_run run = run_lensbend(
        {"warp", "--direction", "undistort", dir.file("plate.exr"), "-o", dir.file("out.exr")}, "",
        device);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("lensbend: cannot write to standard output: ", 0), 0u) << run.err;
    EXPECT_EQ(read_image(dir.file("out.exr")).spec().width, 32);
  }
}

// Progress on a terminal, on standard error, on one line redrawn in place
// and blanked at the end: one image's share of rows warped (a canvas's
// rows, known once its lens is, included), a sequence's frames done.
// Never with -q, never into a pipe.
TEST(WarpCommand, ProgressOnlyOnATerminal) {
  scratch_dir dir;
  write_image(photographic_plate(160, 90), dir.file("plate.exr"), OIIO::TypeDesc::HALF);
  write_image(photographic_plate(64, 36), dir.file("s.1.exr"), OIIO::TypeDesc::HALF);
  write_image(photographic_plate(64, 36), dir.file("s.2.exr"), OIIO::TypeDesc::HALF);
  const std::vector<std::string> lens = {"--direction", "undistort",    "--overscan",
                                         "auto",        "--distortion", "0.1"};
  auto args = [&](std::vector<std::string> more) {
    std::vector<std::string> all = {"warp"};
    all.insert(all.end(), lens.begin(), lens.end());
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // The meter is drawn again after each summary line, so its last count
  // shows every row or frame however fast the work was.
  auto ends_blanked = [](const std::string &err) {
    const size_t last_return = err.rfind('\r', err.size() - 2);
    return last_return != std::string::npos &&
           err.find_first_not_of(' ', last_return + 1) == err.size() - 1;
  };
  const std::string out = dir.file("out.exr");
  const tool_run one =
      refhost_test::run_lensbend_on_terminal(args({dir.file("plate.exr"), "-o", out}));
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.err.rfind("\rlensbend: " + out + ": 0%", 0), 0u) << one.err;
  EXPECT_NE(one.err.find("lensbend: " + out + ": 100%"), std::string::npos) << one.err;
  EXPECT_EQ(one.err.find('\n'), std::string::npos) << "progress must stay on one line";
  EXPECT_TRUE(ends_blanked(one.err)) << one.err;
  EXPECT_EQ(refhost_test::line_count(one.out), 1) << one.out;

  const tool_run sequence = refhost_test::run_lensbend_on_terminal(
      args({dir.file("s.#.exr"), "-o", dir.file("o.#.exr"), "--frame-range", "1-2"}));
  ASSERT_EQ(sequence.status, 0) << sequence.err;
  EXPECT_EQ(sequence.err.rfind("\rlensbend: " + dir.file("o.1.exr") + ": 0/2 frames", 0), 0u)
      << sequence.err;
  EXPECT_NE(sequence.err.find(": 2/2 frames"), std::string::npos) << sequence.err;
  EXPECT_EQ(sequence.err.find('\n'), std::string::npos);
  EXPECT_TRUE(ends_blanked(sequence.err)) << sequence.err;
  EXPECT_EQ(refhost_test::line_count(sequence.out), 2) << sequence.out;

  const tool_run quiet = refhost_test::run_lensbend_on_terminal(
      args({"-q", dir.file("plate.exr"), "-o", dir.file("q.exr")}));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");

  const tool_run piped = run_lensbend(args({dir.file("plate.exr"), "-o", dir.file("r.exr")}));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(refhost_test::line_count(piped.out), 1);
}

struct bad_case {
  std::vector<std::string> args;  // after "warp"; IN is plate.exr, OUT out.exr in the scratch dir
  const char *message;
};

// Bad input: one line naming what was wrong, status 2, nothing written.
TEST(WarpCommand, BadInputIsRefusedWithOneLine) {
  scratch_dir dir;
  write_image(photographic_plate(32, 18), dir.file("plate.exr"));
  write_image(photographic_plate(32, 18), dir.file("plate.1.exr"));
  dir.write("notes.exr", "not an image\n");
  dir.write("t.csv", "frame,distortion\n1,0.1\n");
  // A DPX header (big-endian) claiming a gigabyte of user data in 2 KB.
  std::string dpx(2048, '\0');
  dpx.replace(0, 4, "SDPX");
  dpx.replace(4, 4, std::string("\0\0\x08\0", 4));
  dpx.replace(32, 4, std::string("\x40\0\0\0", 4));
  dir.write("claims.dpx", dpx);
  // An OpenEXR header whose one attribute claims 2 GB in a 45-byte file.
  dir.write("claims.exr", std::string("\x76\x2f\x31\x01\x02\0\0\0comments\0string\0\xff\xff\xff\x7f"
                                      "not two gigabytes",
                                      45));
  const std::string in = dir.file("plate.exr"), out = dir.file("out.exr");
  const bad_case cases[] = {
      {{"--direction", "sideways", in, "-o", out}, "--direction: expected undistort or redistort"},
      {{"--direction", "undistort", in}, "warp needs -o OUT"},
      {{"--direction", "undistort", dir.path, "-o", out}, "is a directory"},
      {{"--direction", "undistort", dir.file("notes.exr"), "-o", out},
       "notes.exr': cannot be read"},
      {{"--direction", "undistort", dir.file("claims.dpx"), "-o", out},
       "claims.dpx': truncated or corrupt DPX: its header claims user data of 1073741824 bytes"},
      {{"--direction", "undistort", dir.file("claims.exr"), "-o", out},
       "claims.exr': truncated or corrupt OpenEXR: its attribute 'comments' claims 2147483647 "
       "bytes"},
      {{"--direction", "undistort", in, "-o", dir.file("out.xyz")}, "no image format of that name"},
      {{"--direction", "undistort", in, "-o", dir.file("out.jpg")}, "holds no alpha channel"},
      {{"--direction", "undistort", in, "-o", out, "--filter", "bicubic"},
       "--filter: no filter 'bicubic'"},
      {{"--direction", "undistort", in, "-o", out, "-d", "int7"}, "-d: expected uint8"},
      {{"--direction", "undistort", in, "-o", out, "--compression", "zip2"},
       "--compression: expected none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa or dwab, found "
       "'zip2'"},
      {{"--direction", "undistort", in, "-o", dir.file("out.png"), "--compression", "zip"},
       "--compression is for EXR output; -o '"},
      {{"--direction", "redistort", in, "-o", out, "--overscan", "auto"},
       "--overscan auto: redistort takes"},
      {{"--direction", "redistort", in, "-o", out, "--overscan", "20,3"}, "leaves no frame"},
      {{"--direction", "undistort", in, "-o", out, "--overscan", "1"}, "--overscan: expected X,Y"},
      {{"--direction", "undistort", in, "-o", out, "--aspect", "-1"}, "aspect"},
      {{"--direction", "undistort", in, "-o", out, "--frame-range", "1-2"},
       "--frame-range needs a sequence"},
      {{"--direction", "undistort", dir.file("plate.%d.exr"), "-o", out}, "needs a frame number"},
      {{"--direction", "undistort", dir.file("plate.%d.exr"), "-o", dir.file("o.%d.exr")},
       "give --frame-range A-B or --frames"},
      {{"--direction", "undistort", dir.file("plate.%d.exr"), "-o", dir.file("o.%d.exr"),
        "--frame-range", "3-1"},
       "the first frame is after the last"},
      {{"--direction", "undistort", dir.file("plate.%d.exr"), "-o", dir.file("o.%d.exr"),
        "--frames", dir.file("t.csv"), "--frame-range", "5-6"},
       "no frame of"},
  };
  // Side by side: each run loads OpenImageIO's libraries, a third of a second.
  std::vector<std::future<tool_run>> runs;
  for (const bad_case &c : cases) {
    std::vector<std::string> args = {"warp"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    runs.push_back(std::async(std::launch::async, [args] { return run_lensbend(args); }));
  }
  for (size_t n = 0; n < runs.size(); ++n) {
    const bad_case &c = cases[n];
    const tool_run run = runs[n].get();
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_EQ(refhost_test::line_count(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"claims.dpx", "claims.exr", "notes.exr",
                                                     "plate.1.exr", "plate.exr", "t.csv"}));
}

}  // namespace
}  // namespace plates_test
