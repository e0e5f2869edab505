// The progress meter as commands use it: a count of frames (a sequence) or a
// share, a label, summary lines printed above it, the line blanked at the
// end; nothing at all when it is not shown. What a terminal then sees is in
// the commands' own tests (render, map), through a pseudo-terminal.
#include "cli/progress.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

// What the meter wrote to a stream of its own.
class captured {
 public:
  captured() : stream(open_memstream(&data_, &size_)) {}
  ~captured() {
    if (stream) fclose(stream);
    free(data_);
  }
  std::string text() {
    fflush(stream);
    return std::string(data_, size_);
  }
  FILE *stream;

 private:
  char *data_ = nullptr;
  size_t size_ = 0;
};

TEST(Progress, CountsFramesAndPrintsSummariesAboveItsLine) {
  captured out;
  {
    cli::progress_meter meter(out.stream, "frames", 10, true, "plate.####.exr");
    meter.done() += 3;
    meter.print_above([&] { fputs("lensbend: plate.0003.exr: written\n", out.stream); });
    meter.set_label("plate.0004.exr");
    meter.done() += 1;
    meter.print_above([&] { fputs("lensbend: plate.0004.exr: written\n", out.stream); });
  }
  const std::string text = out.text();
  EXPECT_EQ(text.rfind("\rlensbend: plate.####.exr: 0/10 frames", 0), 0u) << text;
  // Each summary on a line of its own: the meter's line blanked before it,
  // drawn again after it with the count as it stands.
  const std::string summary = "lensbend: plate.0003.exr: written\n";
  const size_t first = text.find(summary);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text[first - 1], '\r') << text;
  const std::string redrawn = "\rlensbend: plate.####.exr: 3/10 frames";
  EXPECT_EQ(text.compare(first + summary.size(), redrawn.size(), redrawn), 0) << text;
  const size_t second = text.find("lensbend: plate.0004.exr: written\n");
  ASSERT_NE(second, std::string::npos) << text;
  const std::string relabelled = "\rlensbend: plate.0004.exr: 4/10 frames";
  EXPECT_EQ(text.compare(second + summary.size(), relabelled.size(), relabelled), 0) << text;
  EXPECT_NE(text.find(" frames/s, "), std::string::npos) << text;
  // Ends on a blanked line.
  EXPECT_EQ(text.back(), '\r');
  const size_t last = text.rfind('\r', text.size() - 2);
  EXPECT_EQ(text.find_first_not_of(' ', last + 1), text.size() - 1) << text;
}

TEST(Progress, AShareWithoutUnit) {
  captured out;
  {
    cli::progress_meter meter(out.stream, nullptr, 200, true);
    meter.done() += 50;
    meter.print_above([] {});
  }
  const std::string text = out.text();
  EXPECT_EQ(text.rfind("\rlensbend: 0%", 0), 0u) << text;
  EXPECT_NE(text.find("\rlensbend: 25%, "), std::string::npos) << text;
  EXPECT_NE(text.find(" s left"), std::string::npos) << text;
  EXPECT_EQ(text.find("/s"), std::string::npos) << "a share has no rate: " << text;
}

TEST(Progress, NotShownWritesNothing) {
  captured out;
  bool printed = false;
  {
    cli::progress_meter meter(out.stream, "frames", 4, false, "x");
    meter.done() += 4;
    meter.set_label("y");
    meter.print_above([&] { printed = true; });
  }
  EXPECT_TRUE(printed);
  EXPECT_EQ(out.text(), "");
}

}  // namespace
