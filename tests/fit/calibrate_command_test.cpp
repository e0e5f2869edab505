// lensbend calibrate as a user runs it: photos of a grid bent through a known
// lens, or their corners as a table; what it prints, the lens file it writes,
// its picture, and every input it refuses.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "tests/fit/grid_views.h"
#include "tests/refhost/run_tool.h"

namespace refhost_test {
namespace {

lens::description test_lens() {
  lens::description d;
  d.width = 640;
  d.height = 360;
  d.params.distortion = 0.06f;
  d.params.quartic = -0.008f;
  return d;
}

const fit::grid_size grid{12, 7};

void write_grey(const std::string &path, int width, int height,
                const std::vector<unsigned char> &grey) {
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out) << path;
  ASSERT_TRUE(out->open(path, OIIO::ImageSpec(width, height, 1, OIIO::TypeDesc::UINT8)));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, grey.data()));
  out->close();
}

// Views of the grid through the lens, written once for every test: photos
// view0.png ... and their ideal corners as a table.
struct grid_shoot {
  scratch_dir dir;
  std::vector<std::string> photos;
  std::string corners_csv;
  grid_shoot() {
    const lens::lens_model lens(test_lens());
    const auto poses = grid_test::spread_poses(lens, 4, grid);
    std::string table = "image,i,j,x,y\n";
    for (size_t k = 0; k < poses.size(); ++k) {
      const std::string name = "view" + std::to_string(k) + ".png";
      photos.push_back(dir.file(name));
      write_grey(photos.back(), 640, 360, grid_test::grid_picture(lens, poses[k], grid));
      for (const fit::board_corner &c :
           grid_test::ideal_corners(lens, poses[k], grid, "").corners) {
        char line[160];
        snprintf(line, sizeof line, "%s,%d,%d,%.9g,%.9g\n", name.c_str(), c.i, c.j, c.x, 360 - c.y);
        table += line;
      }
    }
    corners_csv = dir.file("corners.csv");
    dir.write("corners.csv", table);
  }
};

const grid_shoot &shoot() {
  static const grid_shoot s;
  return s;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CalibrateCommand, PhotosGiveTheLensItsFiguresAndFiles) {
  scratch_dir out;
  const tool_run r = run_lensbend(
      join(join({"calibrate"}, shoot().photos),
           {"--grid", "12x7", "-o", out.file("lens.json"), "--plot", out.file("plot.png")}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("lensbend: calibrate: 640x360, 4 views, 336 corners; solved "
                       "distortion,quartic"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("reprojection error (distorted image): RMS 0.0"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("view '" + shoot().photos[2] + "': 84 corners"), std::string::npos);
  // The lens file: what --json prints, read by a JSON parser of another hand.
  const nlohmann::json j = nlohmann::json::parse(read_file(out.file("lens.json")));
  EXPECT_EQ(j["width"], 640);
  EXPECT_EQ(j["height"], 360);
  EXPECT_NEAR(j["lens"]["distortion"].get<double>(), 0.06, 0.002);
  EXPECT_NEAR(j["lens"]["quartic"].get<double>(), -0.008, 0.002);
  EXPECT_EQ(j["lens"]["squeeze"], 1);
  EXPECT_EQ(j["camera"]["focal"], 35);
  EXPECT_LT(j["rms_px"].get<double>(), 0.15);
  EXPECT_EQ(j["views"].size(), 4u);
  EXPECT_EQ(j["views"][1]["image"], shoot().photos[1]);
  EXPECT_EQ(j["views"][1]["corners"], 84);
  EXPECT_GT(j["coverage"]["area"].get<double>(), 0.4);
  EXPECT_GT(j["coverage"]["radius"].get<double>(), 0.7);
  EXPECT_EQ(j["solved"], nlohmann::json::array({"distortion", "quartic"}));
  const tool_run json =
      run_lensbend(join(join({"calibrate"}, shoot().photos), {"--grid", "12x7", "--json"}));
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, read_file(out.file("lens.json")));
  // The picture is a PNG of the promised size.
  const std::string png = read_file(out.file("plot.png"));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST(CalibrateCommand, CornersTableGivesTheLensExactly) {
  const tool_run r = run_lensbend({"calibrate", "--corners", shoot().corners_csv, "--grid", "12x7",
                                   "--width", "640", "--height", "360", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_NEAR(j["lens"]["distortion"].get<double>(), 0.06, 1e-5);
  EXPECT_NEAR(j["lens"]["quartic"].get<double>(), -0.008, 1e-5);
  EXPECT_LT(j["rms_px"].get<double>(), 1e-4);
  EXPECT_EQ(j["views"][0]["image"], "view0.png");
  // The corners stop short of the frame's edges: said, with the extent.
  EXPECT_NE(r.err.find("warning: the corners do not reach the frame's"), std::string::npos)
      << r.err;
}

// The inputs of the refusals below, in a scratch directory of their own.
struct bad_inputs {
  scratch_dir dir;
  bad_inputs() {
    dir.write("text.png", "not a picture");
    std::string centre = "image,i,j,x,y\n";
    for (int j = 0; j < 7; ++j)
      for (int i = 0; i < 12; ++i)
        centre += "c," + std::to_string(i) + "," + std::to_string(j) + "," +
                  std::to_string(300 + 3 * i) + "," + std::to_string(170 + 3 * j) + "\n";
    dir.write("centre.csv", centre);
    // A frame of another size among the photos, and a picture with no grid.
    lens::description d = test_lens();
    d.width = 480;
    const lens::lens_model lens(d);
    write_grey(dir.file("small.png"), 480, 360,
               grid_test::grid_picture(lens, grid_test::spread_poses(lens, 1, grid)[0], grid));
    write_grey(dir.file("grey.png"), 64, 36, std::vector<unsigned char>(64 * 36, 128));
  }
};

const bad_inputs &inputs() {
  static const bad_inputs b;
  return b;
}

struct refusal {
  std::vector<std::string> args;  // "@" starts a path in the inputs' directory, "#k" is photo k
  std::string message;
};

// Shown by its arguments, in the test's name and its failures.
void PrintTo(const refusal &r, std::ostream *out) {
  for (const std::string &a : r.args) *out << " " << a;
}

class CalibrateRefuses : public testing::TestWithParam<refusal> {};

// One line naming what was wrong, exit 2, nothing printed on standard
// output, no file left.
TEST_P(CalibrateRefuses, OneLineExitTwoNoFile) {
  const refusal &c = GetParam();
  const scratch_dir &dir = inputs().dir;
  std::vector<std::string> args = {"calibrate"};
  std::string message = c.message;
  for (const std::string &a : c.args)
    args.push_back(a[0] == '@'   ? dir.path + a.substr(1)
                   : a[0] == '#' ? shoot().photos[a[1] - '0']
                                 : a);
  const size_t photo = message.find("#0");
  if (photo != std::string::npos) message.replace(photo, 2, shoot().photos[0]);
  std::string shown;
  for (const std::string &a : args) shown += " " + a;
  SCOPED_TRACE("lensbend" + shown);
  const std::vector<std::string> before = dir.entries();
  const tool_run r = run_lensbend(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(line_count(r.err), 1) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.entries(), before);
}

const refusal refusals[] = {
    // The rows that need no photos are in the one table of bad input
    // (tests/cli/bad_input_test.cpp).
    {{"@/text.png", "--grid", "12x7"}, "cannot read image '"},
    {{"@/grey.png", "--grid", "12x7"}, "the 12x7 grid was not found in image '"},
    {{"#0", "--grid", "11x7"}, "the 11x7 grid was not found in image '#0'"},
    {{"#0", "@/small.png", "--grid", "12x7"}, "small.png' is 480x360 but '#0' is 640x360"},
    {{"#0", "--grid", "12x7", "--width", "320", "--height", "180"},
     "is 640x360, not the 320x180 of --width and --height"},
    {{"#0", "#1", "--grid", "12x7", "--solve", "distortion,focal"},
     "solving the focal needs at least three views"},
    {{"#0", "--grid", "12x7", "--squeeze", "0"}, "squeeze"},
    {{"--corners", "@/centre.csv", "--grid", "12x7", "--width", "640", "--height", "360"},
     "degenerate: every corner lies within"},
};

INSTANTIATE_TEST_SUITE_P(Table, CalibrateRefuses, testing::ValuesIn(refusals));

}  // namespace
}  // namespace refhost_test
