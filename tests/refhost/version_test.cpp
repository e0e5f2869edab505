// lensbend --version: the release, and the version the loaded module reports.
#include <gtest/gtest.h>

#include "tests/refhost/run_tool.h"

namespace refhost_test {
namespace {

TEST(Version, NamesTheReleaseAndTheLoadedShader) {
  const tool_run run = run_lensbend({"--version"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), std::string("lensbend ") + QLB_VERSION);
  const std::string shader =
      "shader \"quLensBend\" version " + std::to_string(QLB_SHADER_VERSION) + ": ";
  EXPECT_NE(run.out.find(shader), std::string::npos) << run.out;
  EXPECT_EQ(line_count(run.out), 2);
}

}  // namespace
}  // namespace refhost_test
