// The library file checks (refhost/library_image.h) under truncations and
// corruptions of the real module, and under any bytes at all. The first
// input byte picks the form:
//  - 0 mod 3: the module's own bytes, cut to a length from the input, then
//    bytes at offsets from the input changed. A cut with no change must be
//    refused: every cut loses a part that the headers declare (a changed
//    header may declare a shorter file, which is then no longer a cut). The
//    untouched module must be accepted.
//  - 1 mod 3: the rest of the input as a whole ELF file;
//  - 2 mod 3: the rest of the input as a whole PE file.
// In every form the checks read only inside the file (the reader aborts on
// a read past its end, AddressSanitizer on anything else) and say what is
// wrong on one line. A file they accept is not loaded here: the loader
// trusts what lies inside the file's bounds, which no header check can vouch
// for byte by byte.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "refhost/library_image.h"

namespace {

void fail(const char *what, const std::string &detail = "") {
  fprintf(stderr, "fuzz_library_file: %s%s\n", what, detail.c_str());
  abort();
}

refhost::library_bytes bytes_of(const std::vector<unsigned char> &file) {
  refhost::library_bytes b;
  b.size = file.size();
  b.read = [&file](uint64_t offset, size_t size, void *out) {
    if (offset > file.size() || size > file.size() - offset) return false;
    memcpy(out, file.data() + offset, size);
    return true;
  };
  return b;
}

std::string checked(const std::vector<unsigned char> &file, bool pe) {
  const refhost::library_bytes b = bytes_of(file);
  const std::string problem = pe ? refhost::pe_library_problem(b) : refhost::elf_library_problem(b);
  if (problem.find('\n') != std::string::npos) fail("a problem of more than one line: ", problem);
  return problem;
}

const std::vector<unsigned char> &module_bytes() {
  static const std::vector<unsigned char> bytes = [] {
    const char *path = getenv("QLB_FUZZ_MODULE");
    if (!path) path = QLB_MODULE_PATH;
    FILE *f = fopen(path, "rb");
    if (!f) fail("cannot read the module ", path);
    std::vector<unsigned char> all;
    unsigned char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
      all.insert(all.end(), buffer, buffer + got);
    fclose(f);
    const std::string problem = checked(all, false);
    if (!problem.empty()) fail("the module itself is refused: ", problem);
    return all;
  }();
  return bytes;
}

// Four bytes of the input, zeros once it runs out.
uint32_t word(const uint8_t *&data, size_t &size) {
  uint32_t w = 0;
  for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) w |= uint32_t(*data) << (8 * i);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t form = data[0] % 3;
  ++data, --size;
  if (form == 1 || form == 2) {
    checked(std::vector<unsigned char>(data, data + size), form == 2);
    return 0;
  }
  const std::vector<unsigned char> &module = module_bytes();
  // A length: mostly a cut, sometimes the whole file.
  const uint32_t cut = word(data, size);
  std::vector<unsigned char> file(
      module.begin(), module.begin() + (cut & 0x80000000u ? module.size() : cut % module.size()));
  // Then (offset, byte) changes, within the header pages mostly.
  const bool changed = size >= 3;
  while (size >= 3 && !file.empty()) {
    const uint32_t at = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    file[(at & 0x8000 ? at * 7u : at & 0x7fff) % file.size()] ^= data[2];
    data += 3, size -= 3;
  }
  const std::string problem = checked(file, false);
  if (!changed && file.size() < module.size() && problem.empty())
    fail("a cut module accepted at ", std::to_string(file.size()) + " bytes");
  return 0;
}
