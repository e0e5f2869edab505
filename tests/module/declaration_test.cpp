// The shipped declaration must produce the parameter block the module reads:
// the same parameters, in the same order, with types of the right size.
#include <ctype.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "entry_points/quLensBend_params.h"

namespace {

struct declared {
  std::string type, name;
};

std::vector<declared> declared_parameters(const std::string &text) {
  // Inside the parameter list, every bare word followed by a quoted name is
  // a parameter; comments run from '#' to the end of the line.
  std::vector<declared> out;
  std::string word;
  bool in_list = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '(') {
      in_list = true;
    } else if (c == ')') {
      break;
    } else if (c == '"') {
      const size_t close = text.find('"', i + 1);
      if (close == std::string::npos) break;
      if (in_list && !word.empty()) out.push_back({word, text.substr(i + 1, close - i - 1)});
      word.clear();
      i = close;
    } else if (isalpha(static_cast<unsigned char>(c))) {
      word.clear();
      while (i < text.size() && isalnum(static_cast<unsigned char>(text[i]))) word += text[i++];
      --i;
    } else if (c == ',') {
      word.clear();
    }
  }
  return out;
}

}  // namespace

TEST(Declaration, LaysOutTheModulesParameterBlock) {
  std::ifstream file(QLB_DECLARATION);
  ASSERT_TRUE(file) << QLB_DECLARATION;
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("\"quLensBend\""), std::string::npos);
  EXPECT_NE(text.str().find("version 1"), std::string::npos);
  EXPECT_NE(text.str().find("apply lens"), std::string::npos);

  struct field {
    const char *type, *name;
    size_t offset, size;
  };
  const field block[] = {
      {"scalar", "distortion", offsetof(quLensBend_params, distortion), sizeof(miScalar)},
      {"scalar", "squeeze", offsetof(quLensBend_params, squeeze), sizeof(miScalar)},
      {"scalar", "curvature_x", offsetof(quLensBend_params, curvature_x), sizeof(miScalar)},
      {"scalar", "curvature_y", offsetof(quLensBend_params, curvature_y), sizeof(miScalar)},
      {"scalar", "quartic", offsetof(quLensBend_params, quartic), sizeof(miScalar)},
      {"boolean", "enable", offsetof(quLensBend_params, enable), sizeof(miBoolean)},
  };
  const std::vector<declared> params = declared_parameters(text.str());
  ASSERT_EQ(params.size(), std::size(block));
  size_t offset = 0;  // every declared type here is 4 bytes, laid out without gaps
  for (size_t i = 0; i < params.size(); ++i) {
    EXPECT_EQ(params[i].name, block[i].name) << "parameter " << i;
    EXPECT_EQ(params[i].type, block[i].type) << block[i].name;
    EXPECT_EQ(offset, block[i].offset) << block[i].name;
    offset += block[i].size;
  }
  EXPECT_EQ(offset, sizeof(quLensBend_params));
}
