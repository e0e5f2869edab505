// The declaration reader: the shipped file, every type and value form, the
// block laid out from it, and malformed files reported at line and column.
#include "refhost/declaration.h"

#include <gtest/gtest.h>
#include <string.h>

#include "base/error.h"
#include "refhost/param_block.h"

namespace refhost {
using base::error;
namespace {

// Parsed defaults and the block hold raw 32-bit words, so the bits are copied, not converted: the
// word 0x3f800000 must read as 1.0f, while a numeric cast would give 1065353216. memcpy also
// avoids the aliasing trouble of a pointer cast.
float as_float(uint32_t word) {
  float f;
  memcpy(&f, &word, 4);
  return f;
}

TEST(Declaration, ShippedFileGivesTheModulesBlock) {
  const declaration d = read_declaration(QLB_DECLARATION);
  EXPECT_EQ(d.shader_name, "quLensBend");
  EXPECT_EQ(d.result_type, "color");
  EXPECT_EQ(d.version, 1);
  EXPECT_EQ(d.apply, std::vector<std::string>{"lens"});
  // The module's block: five scalars then the boolean, 24 bytes.
  EXPECT_EQ(describe_layout(d),
            "distortion@0 squeeze@4 curvature_x@8 curvature_y@12 quartic@16 enable@20 (24 bytes)");
  // Fatal on a mismatch, because the lines below index elements 1 and 5 directly.
  ASSERT_EQ(d.params.size(), 6u);
  EXPECT_EQ(as_float(d.params[1].default_value.words[0]), 1.0f);  // squeeze
  EXPECT_EQ(d.params[5].type, param_type::boolean);
  EXPECT_EQ(d.params[5].default_value.words[0], 1u);  // enable on
}

TEST(Declaration, EveryTypeLayoutAndValueForm) {
  // The sizes behind the expected layout: a boolean, scalar or integer takes 4 bytes, a vector 12
  // and a color 16, even when only three components are given. So v starts at 3 * 4 = 12, s at 24,
  // rgb at 28, rgba at 44, i at 60 and none at 64, ending at 68.
  const declaration d = parse_declaration(
      "declare shader color \"probe\" (\n"
      "  boolean \"a\" default off, boolean \"b\" default true, boolean \"c\" default 1,\n"
      "  vector \"v\" default 1 -2 0x1.8p1,  # twelve bytes\n"
      "  scalar \"s\" default -0x1.99999ap-4,\n"
      "  color \"rgb\" default 0.5 0.25 1,\n"
      "  color \"rgba\" default 0 0 0 0.5,\n"
      "  integer \"i\" default -7,\n"
      "  scalar \"none\"\n"
      ") apply lens, output version 3 end declare\n",
      "probe.mi");
  EXPECT_EQ(d.version, 3);
  EXPECT_EQ(d.apply, (std::vector<std::string>{"lens", "output"}));
  EXPECT_EQ(describe_layout(d), "a@0 b@4 c@8 v@12 s@24 rgb@28 rgba@44 i@60 none@64 (68 bytes)");
  EXPECT_EQ(d.find("a")->default_value.words[0], 0u);
  EXPECT_EQ(d.find("b")->default_value.words[0], 1u);
  EXPECT_EQ(d.find("c")->default_value.words[0], 1u);
  // 0x1.8p1 is 1.5 * 2, so the third component is exactly 3.
  EXPECT_EQ(as_float(d.find("v")->default_value.words[2]), 3.0f);
  EXPECT_EQ(as_float(d.find("s")->default_value.words[0]), -0x1.99999ap-4f);
  EXPECT_EQ(as_float(d.find("rgb")->default_value.words[3]), 1.0f);  // alpha when absent
  EXPECT_EQ(as_float(d.find("rgba")->default_value.words[3]), 0.5f);
  // Negative integers sit in the unsigned word as two's complement, -7 being 0xfffffff9, and need
  // the signed cast before comparing.
  EXPECT_EQ(static_cast<int32_t>(d.find("i")->default_value.words[0]), -7);
  // A parameter without a default reads as zero.
  EXPECT_EQ(d.find("none")->default_value.words[0], 0u);
}

TEST(Declaration, BlockTakesValuesAndTagsAtTheirOffsets) {
  const declaration d = parse_declaration(
      "declare shader color \"p\" (scalar \"k\", vector \"v\", boolean \"on\" default on) "
      "version 1 end declare",
      "p.mi");
  // The values take 20 bytes: k at 0, v at 4 and on at 16. The tags start right after them, and a
  // parameter's tag lies at its value offset plus 20, so the tag of k is at byte 20 and that of on
  // at byte 36.
  param_block block(d);
  block.set("k", "0x1p-3");
  block.set("v", "1,2,3");
  // Differs from the declared default on, so a zero word below proves that set replaced it.
  block.set("on", "off");
  block.attach("on", 5);
  const uint32_t *words = static_cast<const uint32_t *>(block.data());
  ASSERT_EQ(block.tag_offset(), 20);
  EXPECT_EQ(as_float(words[0]), 0.125f);
  // v starts at word 1, so word 3 is its third component.
  EXPECT_EQ(as_float(words[3]), 3.0f);
  EXPECT_EQ(words[4], 0u);
  EXPECT_EQ(words[(16 + 20) / 4], 5u);  // the tag of "on"
  EXPECT_EQ(words[20 / 4], 0u);         // k is not attached
  // Too few components, a trailing comma and an unknown name must each throw.
  EXPECT_THROW(block.set("v", "1,2"), error);
  EXPECT_THROW(block.set("k", "1,"), error);
  EXPECT_THROW(block.set("nope", "1"), error);
}

TEST(Declaration, MalformedFilesNameLineAndColumn) {
  const std::string head = "declare shader color \"q\" (\n";
  const std::string tail = ")\nversion 1\nend declare\n";
  const struct {
    std::string text, message;
  } cases[] = {
      {head + "  scaler \"k\" default 0\n" + tail,
       "q.mi:2:3: expected a parameter type, found 'scaler'"},
      {head + "  scalar k default 0\n" + tail,
       "q.mi:2:10: expected a parameter name in quotes, found 'k'"},
      {head + "  scalar \"k\" default\n" + tail, "q.mi:3:1: expected a scalar default, found ')'"},
      {head + "  scalar \"k\" default 0x\n" + tail,
       "q.mi:2:22: a scalar default: expected a number, found '0x'"},
      {head + "  scalar \"k\" default 1e999\n" + tail,
       "q.mi:2:22: a scalar default: expected a number within float range, found '1e999'"},
      {head + "  boolean \"b\" default maybe\n" + tail,
       "q.mi:2:23: expected on, off, true, false, 1 or 0, found 'maybe'"},
      {head + "  scalar \"k\",\n  scalar \"k\"\n" + tail,
       "q.mi:3:10: parameter \"k\" is declared twice"},
      {head + "  scalar \"k\" # no comma\n  scalar \"j\"\n" + tail,
       "q.mi:3:3: expected ')', found 'scalar'"},
      {head + "  vector \"v\" default 1 2\n" + tail,
       "q.mi:3:1: expected a vector component, found ')'"},
      {head + "  integer \"i\" default 1.5\n" + tail,
       "q.mi:2:23: an integer default: expected an integer, found '1.5'"},
      {head + "  scalar \"k\n" + tail, "q.mi:2:10: unterminated string \"k\""},
      {head + "  scalar \"k\" @\n" + tail, "q.mi:2:14: unexpected character '@'"},
      {head + ")\nend declare\n", "q.mi:3:1: expected 'version' before 'end', found 'end'"},
      {head + tail + "declare", "q.mi:5:1: expected the end of the file, found 'declare'"},
      {head + "  scalar \"k\"\n)\nversion 1\n",
       "q.mi:5:1: expected 'end', found the end of the file"},
      {"declare shader colour \"q\" () version 1 end declare",
       "q.mi:1:16: expected a result type, found 'colour'"},
      {"", "q.mi:1:1: expected 'declare', found the end of the file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_declaration(c.text, "q.mi");
      // Reached only when the parser returns without throwing. It records the failure and lets the
      // remaining cases run.
      ADD_FAILURE() << "accepted";
    } catch (const error &e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace refhost
