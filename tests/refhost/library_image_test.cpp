// The library file checks on the real module and on a small PE image: the
// whole file accepted, every cut refused (a half-copied library maps pages
// past its end and dies of a bus error in the loader otherwise), and what
// headers that lie are told as.
#include "refhost/library_image.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/refhost/run_tool.h"

namespace refhost_test {
namespace {

// The reader holds a reference to the string, not a copy, so the string must outlive every read. A
// temporary passed in lasts only to the end of the full expression, which is enough when the check
// is called in that same expression.
refhost::library_bytes bytes_of(const std::string &file) {
  refhost::library_bytes b;
  b.size = file.size();
  b.read = [&file](uint64_t offset, size_t size, void *out) {
    // Testing the offset first keeps the subtraction from going below zero. Adding offset and size
    // instead could wrap: 2^64 - 1 plus 2 gives 1, which would pass.
    if (offset > file.size() || size > file.size() - offset) return false;
    memcpy(out, file.data() + offset, size);
    return true;
  };
  return b;
}

// Callers name T explicitly because it sets how many bytes are overwritten. Bytes go in host
// order, which matches these headers on a little-endian machine, and the caller keeps the write
// inside the string.
template <typename T>
void put(std::string &file, size_t at, T value) {
  memcpy(&file[at], &value, sizeof value);
}

// 1024 bytes: DOS and PE headers, one section of 512 bytes at 512.
std::string small_pe() {
  std::string pe(1024, '\0');
  pe[0] = 'M', pe[1] = 'Z';
  put<uint32_t>(pe, 0x3c, 64);
  memcpy(&pe[64], "PE\0\0", 4);
  put<uint16_t>(pe, 68, 0x8664);
  put<uint16_t>(pe, 70, 1);    // sections
  put<uint16_t>(pe, 84, 240);  // optional header size
  put<uint16_t>(pe, 88, 0x20b);
  put<uint32_t>(pe, 88 + 60, 512);  // size of headers
  // The optional header starts at 88, after the signature at 64 and 20 bytes of file header at 68,
  // so the section table starts at 88 + 240 = 328.
  const size_t section = 88 + 240;
  memcpy(&pe[section], ".text", 5);
  // Size and file offset of the section's data: 512 + 512 = 1024, exactly the file's length.
  // Losing even the last byte therefore cuts into the section, which the test of every cut relies
  // on.
  put<uint32_t>(pe, section + 16, 512);
  put<uint32_t>(pe, section + 20, 512);
  return pe;
}

TEST(LibraryImage, EveryCutOfTheModuleIsRefused) {
  const std::string module = read_file(QLB_MODULE_PATH);
  ASSERT_GT(module.size(), 4096u);
  EXPECT_EQ(refhost::elf_library_problem(bytes_of(module)), "");
  // Stops short of the full size, since the whole file is the accepted case above.
  for (size_t cut = 0; cut < module.size(); ++cut) {
    const std::string file = module.substr(0, cut);
    const std::string problem = refhost::elf_library_problem(bytes_of(file));
    ASSERT_NE(problem, "") << "cut at " << cut << " accepted";
    // The problem must fit in a one-line message.
    ASSERT_EQ(problem.find('\n'), std::string::npos);
  }
  const std::string pe = small_pe();
  EXPECT_EQ(refhost::pe_library_problem(bytes_of(pe)), "");
  for (size_t cut = 0; cut < pe.size(); ++cut)
    ASSERT_NE(refhost::pe_library_problem(bytes_of(pe.substr(0, cut))), "") << cut;
}

TEST(LibraryImage, HeadersThatLieAreNamed) {
  const std::string module = read_file(QLB_MODULE_PATH);
  ASSERT_GT(module.size(), 4096u);
  // Each spoil function edits one header of an otherwise valid file. The segment case writes at 64
  // + 32, the file size of segment 0 when the program headers directly follow the 64-byte ELF
  // header; its end must be reported as 2^64 - 1, not as a small wrapped number. The section case
  // gives 512 + 513 = 1025, one byte past the end.
  const struct {
    const char *what;
    bool pe;
    std::function<void(std::string &)> spoil;
    std::string problem;
  } cases[] = {
      {"ELF: a 32-bit class", false, [](std::string &f) { f[4] = 1; }, "a 32-bit ELF library"},
      {"ELF: big-endian", false, [](std::string &f) { f[5] = 2; }, "a big-endian ELF library"},
      {"ELF: an executable", false, [](std::string &f) { put<uint16_t>(f, 16, 2); },
       "not a shared library (ELF type 2)"},
      {"ELF: program headers far out", false,
       [](std::string &f) { put<uint64_t>(f, 32, uint64_t(1) << 62); },
       "before the end of its program headers"},
      {"ELF: a segment's size overflowing", false,
       [](std::string &f) { put<uint64_t>(f, 64 + 32, ~uint64_t(0)); },
       "before the end of segment 0 (byte 18446744073709551615)"},
      {"ELF: no program headers", false, [](std::string &f) { put<uint16_t>(f, 56, 0); },
       "declares 0 program headers"},
      {"ELF: not ELF", false, [](std::string &f) { f[1] = 'X'; }, "not an ELF library"},
      {"PE: 32-bit", true, [](std::string &f) { put<uint16_t>(f, 88, 0x10b); }, "a 32-bit DLL"},
      {"PE: no signature", true, [](std::string &f) { f[65] = 'X'; }, "no PE signature"},
      {"PE: header offset far out", true, [](std::string &f) { put<uint32_t>(f, 0x3c, ~0u); },
       "before the end of its PE header"},
      {"PE: section data past the end", true,
       [](std::string &f) { put<uint32_t>(f, 88 + 240 + 16, 513); },
       "before the end of section 0 (.text) (byte 1025)"},
      {"PE: symbols past the end", true,
       [](std::string &f) {
         // A table at 1000 with two 18-byte symbols ends at 1036, past the 1024 bytes; a single
         // symbol would end at 1018 and fit.
         put<uint32_t>(f, 76, 1000);
         put<uint32_t>(f, 80, 2);
       },
       "before the end of its symbol table"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so one case's damage never reaches the next.
    std::string file = c.pe ? small_pe() : module;
    c.spoil(file);
    const std::string problem = c.pe ? refhost::pe_library_problem(bytes_of(file))
                                     : refhost::elf_library_problem(bytes_of(file));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace refhost_test
