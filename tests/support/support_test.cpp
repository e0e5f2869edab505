// The shared helpers' own failure paths, where a quiet failure would let the
// tests that use them pass or write in the wrong place.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/loaded_module.h"

namespace test_support {
namespace {

TEST(ScratchDir, ADirectoryThatCannotBeMadeIsAnErrorNamingIt) {
  scratch_dir outer;
  EXPECT_TRUE(outer.entries().empty());
  const std::string missing = outer.file("missing");
  try {
    scratch_dir inner(missing);
    ADD_FAILURE() << "made " << inner.path;
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot make a scratch directory in '" + missing + "': No such file or directory");
  }
  EXPECT_TRUE(outer.entries().empty());
}

TEST(Library, AFileThatDoesNotLoadFindsNothing) {
  scratch_dir dir;
  dir.write("not_a_library.so", "text\n");
  library lib(dir.file("not_a_library.so"));
  EXPECT_FALSE(lib.is_open());
  EXPECT_NE(lib.error().find("not_a_library.so"), std::string::npos) << lib.error();
  // The executable exports the host functions; a library that is not open
  // must not answer with them.
  library never_opened;
  EXPECT_EQ(lib.find("mi_trace_eye"), nullptr);
  EXPECT_EQ(never_opened.find("mi_trace_eye"), nullptr);
  EXPECT_NE(dlsym(executable_handle(), "mi_trace_eye"), nullptr);
}

TEST(LoadedModule, ALibraryWithoutTheEntryPointsIsNotAModule) {
  loaded_module m(QLB_ALT_HOST_PATH);
  EXPECT_FALSE(m.is_open());
  EXPECT_EQ(m.error(), std::string(QLB_ALT_HOST_PATH) + " lacks the entry point quLensBend");
  EXPECT_EQ(m.shade, nullptr);
  EXPECT_EQ(m.set_module_handle, nullptr);
}

}  // namespace
}  // namespace test_support
