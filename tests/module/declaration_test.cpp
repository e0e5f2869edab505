// The shipped declaration must produce the parameter block the module reads:
// the same parameters, in the same order, with types of the right size.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../entry_points/quLensBend_params.h"

namespace {

struct declared {
  std::string type, name;
};

std::vector<declared> declared_parameters(const std::string &text) {
  // Comments out, then every `type "name"` inside the parameter list.
  const std::string plain = std::regex_replace(text, std::regex("#[^\n]*"), "");
  const size_t open = plain.find('('), close = plain.find(')');
  std::vector<declared> out;
  if (open == std::string::npos || close == std::string::npos) return out;
  const std::string list = plain.substr(open + 1, close - open - 1);
  const std::regex parameter(R"(([a-z]+)\s+\"([A-Za-z_0-9]+)\")");
  for (std::sregex_iterator it(list.begin(), list.end(), parameter), end; it != end; ++it)
    out.push_back({(*it)[1], (*it)[2]});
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
