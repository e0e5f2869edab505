// The Python module's memory check for maps: known before any of the map is
// asked for, from what the system says it can give.
#include "lens/memory.h"

#include <gtest/gtest.h>

#include "python/arguments.h"

namespace {

TEST(StmapMemory, AMapThatDoesNotFitIsRefusedWithItsSize) {
  using qlb_python::stmap_memory_shortfall;
  // 12 bytes a pixel: the float32 (H, W, 3) array.
  EXPECT_EQ(stmap_memory_shortfall(1000, 1000, 12e6), "");
  EXPECT_EQ(stmap_memory_shortfall(1000, 1000, -1), "") << "unknown: not refused";
  EXPECT_EQ(stmap_memory_shortfall(16384, 16384, 1e9),
            "stmap: 16384x16384 needs about 3.2 GB of memory, 1.0 GB available");
  EXPECT_NE(stmap_memory_shortfall(1000, 1000, 12e6 - 1), "");
  EXPECT_GT(lens::available_memory_bytes(), 0) << "MemAvailable read from /proc/meminfo";
}

}  // namespace
