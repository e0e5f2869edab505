// What lensbend map reads beyond its options: the frames table and the
// output pattern. Each fault is one message naming the file and line.
#include <gtest/gtest.h>

#include "base/error.h"
#include "cli/frame_pattern.h"
#include "cli/frames_table.h"
#include "cli/map_memory.h"
#include "lens/given.h"
#include "lens/memory.h"

namespace map_test {
namespace {

// The text mixes a comment line, CRLF and bare LF line ends, a blank line, spaces around the
// commas and a hexadecimal float, with the rows out of frame order. The checks depend on each of
// these being read.
TEST(FramesTable, ReadsRowsOverTheOptions) {
  const cli::frames_table t = cli::parse_frames_table(
      "# zoom\r\nframe, focal ,distortion\r\n\r\n1001,35,0.02\r\n1000,0x1.2p+5, -0.01\n",
      "zoom.csv");
  ASSERT_EQ(t.rows.size(), 2u);
  // Three names in the header give two columns: frame identifies the row and is not counted among
  // the lens values.
  ASSERT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.rows[0].frame, 1001);
  EXPECT_EQ(t.rows[0].line, 4);
  EXPECT_EQ(t.rows[1].frame, 1000);
  // The options give squeeze alone and the row gives focal and distortion, so joining them meets
  // no value twice.
  lens::given_lens options;
  options.set(lens::lens_value::squeeze, 2, {"", "squeeze", "--squeeze 2", "the options"});
  const lens::description d = lens::described(lens::joined(options, t.given(t.rows[1])), 16, 9,
                                              lens::lens_use::lens, nullptr);
  // 0x1.2p+5 is 1.125 times 32, exactly 36, so the float can be compared for equality.
  EXPECT_EQ(d.cam.focal, 36.0f);
  EXPECT_EQ(d.params.distortion, -0.01f);
  EXPECT_EQ(d.params.squeeze, 2.0f) << "values the table does not name come from the options";
  EXPECT_FALSE(d.cam.aspect) << "an aspect nobody gave stays the image's";

  // A value of the options and of a column: both named, whichever row.
  options.set(lens::lens_value::distortion, 0.5f,
              {"", "distortion", "--distortion 0.5", "the options"});
  try {
    // This row holds distortion 0.02 while the options now hold 0.5. The message starts with the
    // row's own line, 4, and names the option before the column.
    lens::joined(options, t.given(t.rows[0]));
    ADD_FAILURE() << "a value given twice was accepted";
  } catch (const base::error &e) {
    EXPECT_STREQ(e.what(),
                 "zoom.csv:4: distortion given twice (--distortion 0.5, then column distortion "
                 "of zoom.csv)");
  }
}

TEST(FramesTable, NamesFileAndLineOfEachFault) {
  const struct {
    const char *text, *message;
  } cases[] = {
      {"", "t.csv: no header (expected a line naming frame and lens values)"},
      {"frame,focal\n", "t.csv: no frames after the header"},
      {"focal,distortion\n1,2\n", "t.csv:1: no 'frame' column in the header"},
      {"frame,focal,focal\n", "t.csv:1: column 'focal' twice"},
      {"frame,frame\n", "t.csv:1: column 'frame' twice"},
      {"frame,zoom\x01\n",
       "t.csv:1: unknown column 'zoom\\x01' (expected frame, focal, aperture, "
       "aspect, x_offset, y_offset, distortion, squeeze, curvature_x, "
       "curvature_y, quartic)"},
      {"frame,focal\n1,35\n\n2\n", "t.csv:4: 1 values, the header names 2"},
      {"frame,focal\n1,35,3\n", "t.csv:2: 3 values, the header names 2"},
      {"frame,focal\n1,\n", "t.csv:2: no value for focal"},
      {"frame,focal\n,35\n", "t.csv:2: no frame number"},
      {"frame,squeeze\n1,abc\n", "t.csv:2: squeeze: expected a finite number, found 'abc'"},
      {"frame,squeeze\n1,nan\n", "t.csv:2: squeeze: expected a finite number, found 'nan'"},
      {"frame,squeeze\n1,1e39\n", "t.csv:2: squeeze: expected a finite number, found '1e39'"},
      {"frame,focal\n1.5,35\n",
       "t.csv:2: frame: expected an integer within +-999999999, found '1.5'"},
      {"frame,focal\n7,35\n8,36\n7,37\n", "t.csv:4: frame 7 again (first on line 2)"},
  };
  for (const auto &c : cases) {
    try {
      // A text that parses records a failure and the loop goes on, so one run shows every wrong
      // case.
      cli::parse_frames_table(c.text, "t.csv");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const base::error &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Two frames to one name would overwrite one map with another: refused
// before any is made, naming both.
TEST(FramePattern, RefusesTwoFramesOfOneName) {
  const cli::frame_pattern p("map.%04d.exr");
  EXPECT_EQ(p.names({1, 10, 100}),
            (std::vector<std::string>{"map.0001.exr", "map.0010.exr", "map.0100.exr"}));
  try {
    // The two 3s are not neighbours, so comparing each name only with the one before it would miss
    // the clash.
    p.names({3, 4, 3});
    ADD_FAILURE() << "two frames of one name accepted";
  } catch (const base::error &e) {
    EXPECT_STREQ(e.what(),
                 "-o 'map.%04d.exr': frames 3 and 3 would both be written to 'map.0003.exr'");
  }
}

TEST(FramePattern, PrintfAndHashForms) {
  EXPECT_EQ(cli::frame_pattern("map.%04d.exr").name(7), "map.0007.exr");
  // The number of # signs is a least width: four leave 1001 as it is, and a single one still
  // writes 12 in full.
  EXPECT_EQ(cli::frame_pattern("map.####.exr").name(1001), "map.1001.exr");
  EXPECT_EQ(cli::frame_pattern("map.#.exr").name(12), "map.12.exr");
  EXPECT_EQ(cli::frame_pattern("100%%/m%d.exr").name(-3), "100%/m-3.exr");
  // The width includes the sign, as in printf: three characters for -3 are the minus and two
  // digits.
  EXPECT_EQ(cli::frame_pattern("m.%03d.exr").name(-3), "m.-03.exr");
  EXPECT_TRUE(cli::frame_pattern::is_pattern("a.#.exr"));
  EXPECT_TRUE(cli::frame_pattern::is_pattern("a.%4d.exr"));
  // %% stands for a literal percent sign, so the d after it is plain text and no frame number is
  // left to fill in.
  EXPECT_FALSE(cli::frame_pattern::is_pattern("a%%d.exr"));
  EXPECT_FALSE(cli::frame_pattern::is_pattern("map.exr"));
  EXPECT_EQ(cli::frame_pattern("m.%012d.exr").name(-42), "m.-00000000042.exr");
  EXPECT_EQ(cli::frame_pattern("m.%5d.exr").name(-42), "m.  -42.exr");
  // Nine digits in a width of 40 leave 31 zeros. 999999999 is also the largest frame number the
  // table reader accepts.
  EXPECT_EQ(cli::frame_pattern("m.%040d.exr").name(999999999),
            "m." + std::string(31, '0') + "999999999.exr");
  // Only %% is folded here; the # and the %04d stay as they were written.
  EXPECT_EQ(cli::plain_name("take#2 100%%.%04d.exr"), "take#2 100%.%04d.exr");
  // In order: no frame field, two fields, two fields of mixed forms, a conversion other than d,
  // none at all, a three-digit width, and a lone percent sign at the end.
  for (const char *bad : {"map.exr", "map.%04d.%04d.exr", "map.%04d.##.exr", "map.%s.exr",
                          "map.%.exr", "map.%123d.exr", "map%"}) {
    EXPECT_THROW(cli::frame_pattern{bad}, base::error) << bad;
  }
}

// Too large is said before anything is asked for: a 16384 x 16384 map needs
// about 7 GB.
TEST(MapMemory, SaysWhenAMapDoesNotFit) {
  // 16384 x 16384 is about 268 million pixels, so 7.0 GB comes to some 26 bytes a pixel. A GB is
  // 1e9 bytes here, as 4e9 prints as 4.0 GB. An empty string means the map fits.
  EXPECT_EQ(cli::memory_shortfall(16384, 16384, 4e9),
            "map: 16384x16384 needs about 7.0 GB of memory, 4.0 GB available");
  EXPECT_EQ(cli::memory_shortfall(16384, 16384, 8e9), "");
  EXPECT_EQ(cli::memory_shortfall(4096, 2160, -1), "") << "unknown: the allocation decides";
#ifdef __linux__
  EXPECT_GT(lens::available_memory_bytes(), 0) << "MemAvailable read from /proc/meminfo";
#endif
}

}  // namespace
}  // namespace map_test
