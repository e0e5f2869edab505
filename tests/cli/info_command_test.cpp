// lensbend info and render --overscan as a user runs them: what they print,
// the files they write, their exit status.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/refhost/render_fixture.h"
#include "tests/refhost/run_tool.h"

namespace refhost_test {
namespace {

const std::vector<std::string> folding = {"--width", "192",          "--height",
                                          "108",     "--distortion", "-0.5"};
const std::vector<std::string> barrel = {"--width", "192",          "--height",
                                         "108",     "--distortion", "0.1"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(InfoCommand, AFoldIsAWarningAndWithFailOnFoldExitThree) {
  const tool_run warned = run_lensbend(join({"info"}, folding));
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(line_count(warned.err), 1) << warned.err;
  EXPECT_NE(warned.err.find("lensbend: warning: the lens folds inside the frame"),
            std::string::npos)
      << warned.err;
  EXPECT_NE(warned.out.find("fold: in the frame"), std::string::npos) << warned.out;

  const tool_run failed = run_lensbend(join({"info", "--fail-on-fold", "--json"}, folding));
  EXPECT_EQ(failed.status, 3);
  EXPECT_EQ(failed.err, warned.err);
  EXPECT_NE(failed.out.find("\"folds\": \"frame\""), std::string::npos) << failed.out;

  const tool_run mild = run_lensbend(join({"info", "--fail-on-fold"}, barrel));
  EXPECT_EQ(mild.status, 0);
  EXPECT_EQ(mild.err, "");
  EXPECT_NE(mild.out.find("overscan: left 9, right 9, bottom 5, top 5 px"), std::string::npos)
      << mild.out;
}

// render warns of the same fold before it renders, and only where the lens
// is on.
TEST(RenderCommand, WarnsWhenTheLensFoldsInsideTheFrame) {
  scratch_dir dir;
  const tool_run folded = run_lensbend(join({"render", "-q", "-o", dir.file("f.png")}, folding));
  EXPECT_EQ(folded.status, 0) << folded.err;
  EXPECT_EQ(line_count(folded.err), 1) << folded.err;
  EXPECT_NE(folded.err.find("lensbend: warning: the lens folds inside the frame"),
            std::string::npos)
      << folded.err;

  for (const std::vector<std::string> &quiet :
       {join({"render", "-q", "-o", dir.file("b.png")}, barrel),
        join({"render", "-q", "--enable", "off", "-o", dir.file("o.png")}, folding)}) {
    const tool_run run = run_lensbend(quiet);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
}

TEST(InfoCommand, PlotIsAPngTheSameForEveryThreadCount) {
  scratch_dir dir;
  for (const char *threads : {"1", "5"}) {
    const tool_run run = run_lensbend(join(
        {"info", "--threads", threads, "--plot", dir.file(std::string("p") + threads + ".png")},
        folding));
    EXPECT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"p1.png", "p5.png"}));
  const refhost::rgb_image plot = read_png(dir.file("p1.png"));
  EXPECT_GT(plot.width, 1000);
  EXPECT_GT(plot.height, 500);
  EXPECT_EQ(read_file(dir.file("p1.png")), read_file(dir.file("p5.png")));
}

// The overscan info advises is one that render and map take; a lens that
// needs more than render can grow a frame by is told so, not given a value
// render refuses.
TEST(InfoCommand, OverscanAdviceIsWhatRenderAndMapTake) {
  const tool_run fits = run_lensbend(join({"info"}, barrel));
  ASSERT_EQ(fits.status, 0) << fits.err;
  const std::string advice = "(render and map: --overscan ";
  const size_t at = fits.out.find(advice);
  ASSERT_NE(at, std::string::npos) << fits.out;
  const std::string xy =
      fits.out.substr(at + advice.size(), fits.out.find(')', at) - at - advice.size());
  scratch_dir dir;
  const tool_run render = run_lensbend(
      join({"render", "--enable", "off", "--overscan", xy, "-o", dir.file("o.png")}, barrel));
  EXPECT_EQ(render.status, 0) << xy << ": " << render.err;

  const std::vector<std::string> wide = {"--width",      "16384", "--height",  "16",
                                         "--distortion", "1",     "--quartic", "1"};
  const tool_run beyond = run_lensbend(join({"info"}, wide));
  ASSERT_EQ(beyond.status, 0) << beyond.err;
  EXPECT_EQ(beyond.out.find("render and map"), std::string::npos) << beyond.out;
  EXPECT_NE(beyond.out.find("(map: --overscan 16380,15; more than render takes: the frame grown "
                            "by it is 49144x46, render grows it to at most 32768 a side)"),
            std::string::npos)
      << beyond.out;
  const tool_run json = run_lensbend(join({"info", "--json"}, wide));
  EXPECT_NE(
      json.out.find("\"render_overscan_takes\": {\n    \"render\": false,\n    \"map\": true"),
      std::string::npos)
      << json.out;
  const tool_run refused = run_lensbend(
      join({"render", "--enable", "off", "--overscan", "16380,15", "-o", dir.file("w.png")}, wide));
  EXPECT_EQ(refused.status, 2);
}

// A summary names its file as error lines do: on one line, controls
// escaped, so that a name with a newline cannot forge a second line.
TEST(Summaries, EscapeControlBytesInNames) {
  scratch_dir dir;
  const std::vector<std::vector<std::string>> runs = {
      {"render", "--width", "8", "--height", "4", "-o", dir.file("a\nb.png")},
      {"info", "--width", "8", "--height", "4", "--plot", dir.file("p\x1b[2J.png")},
#ifdef QLB_HAVE_MAP
      {"map", "--direction", "redistort", "--width", "8", "--height", "4", "-o",
       dir.file("m\r.exr")},
#endif
  };
  for (const std::vector<std::string> &args : runs) {
    SCOPED_TRACE(args[0]);
    const tool_run run = run_lensbend(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string last = run.out.substr(run.out.rfind("lensbend: "));
    EXPECT_EQ(line_count(last), 1) << run.out;
    EXPECT_TRUE(last.find("\\x0a") != std::string::npos ||
                last.find("\\x1b[2J") != std::string::npos ||
                last.find("\\x0d") != std::string::npos)
        << last;
  }
}

TEST(RenderOverscan, TheChartStaysWhereItIsInTheGrownFrame) {
  scratch_dir dir;
  const std::vector<std::string> common = {"render",   "--enable", "off",      "--width", "240",
                                           "--height", "135",      "--aspect", "1.6"};
  ASSERT_EQ(run_lensbend(join(common, {"-o", dir.file("plain.png")})).status, 0);
  const tool_run grown =
      run_lensbend(join(common, {"--overscan", "13,7", "-o", dir.file("grown.png")}));
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_NE(grown.out.find("266x149"), std::string::npos) << grown.out;
  const refhost::rgb_image plain = read_png(dir.file("plain.png"));
  const refhost::rgb_image big = read_png(dir.file("grown.png"));
  ASSERT_EQ(big.width, 266);
  ASSERT_EQ(big.height, 149);
  // The film is grown in single precision, so a pixel centre that lies on
  // an edge of the chart may fall on its other side: a pixel may differ from
  // the plain render only by taking the colour of a neighbour there.
  auto at = [](const refhost::rgb_image &im, int i, int j, int k) {
    i = std::clamp(i, 0, im.width - 1);
    j = std::clamp(j, 0, im.height - 1);
    return im.pixels[(static_cast<size_t>(j) * im.width + i) * 3 + k];
  };
  auto same = [&](int i, int j, int gi, int gj) {
    for (int k = 0; k < 3; ++k)
      if (at(plain, i, j, k) != at(big, gi, gj, k)) return false;
    return true;
  };
  int differ = 0;
  for (int j = 0; j < plain.height; ++j)
    for (int i = 0; i < plain.width; ++i) {
      if (same(i, j, i + 13, j + 7)) continue;
      ++differ;
      const bool neighbour = same(i - 1, j, i + 13, j + 7) || same(i + 1, j, i + 13, j + 7) ||
                             same(i, j - 1, i + 13, j + 7) || same(i, j + 1, i + 13, j + 7);
      EXPECT_TRUE(neighbour) << "pixel " << i << ", " << j;
    }
  EXPECT_LT(differ, plain.width * plain.height / 50);
  // Beyond the chart: its background, all round.
  EXPECT_TRUE(at(big, 0, 0, 2) > at(big, 0, 0, 0) && at(big, 265, 148, 2) > at(big, 265, 148, 0));
}

}  // namespace
}  // namespace refhost_test
