// Numbers as text: printf's layout with the fewest digits that read back,
// and the same in any locale (the locale half is tests/python/test_info.py,
// under a comma-decimal locale made for it).
#include "base/number_text.h"

#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

namespace {

TEST(NumberText, ShortestDecimalsInPrintfsLayout) {
  const std::pair<float, const char *> cases[] = {
      {0.1f, "0.1"},
      {-0.0f, "-0"},
      {0.0f, "0"},
      {1e-5f, "1e-05"},
      {0.0001f, "0.0001"},
      {123.456f, "123.456"},
      {-35.5f, "-35.5"},
      {FLT_MAX, "3.4028235e+38"},
      {FLT_TRUE_MIN, "1e-45"},
      {65412850.0f, "65412850"},  // whole, below 1e9: written out
      {1e9f, "1e+09"},
      {16777216.0f, "16777216"},
      {1.0f / 3.0f, "0.33333334"},
      {-INFINITY, "-inf"},
  };
  for (const auto &c : cases) EXPECT_EQ(base::shortest_text(c.first), c.second) << c.second;
  EXPECT_EQ(base::shortest_text(NAN), "nan");
}

TEST(NumberText, FixedAndGeneralAsPrintf) {
  EXPECT_EQ(base::fixed_text(1.23456, 4), "1.2346");
  EXPECT_EQ(base::fixed_text(-0.00004, 4), "-0.0000");
  EXPECT_EQ(base::fixed_text(2.5e9 / 1e9, 1), "2.5");
  EXPECT_EQ(base::general_text(0.000123456789, 6), "0.000123457");
  EXPECT_EQ(base::general_text(1234567.0, 6), "1.23457e+06");
  EXPECT_EQ(base::general_text(0.25, 9), "0.25");
}

}  // namespace
