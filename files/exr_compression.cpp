#include "files/exr_compression.h"

#include "base/numbers.h"
#include "files/output_file.h"

namespace files {
namespace {

struct compression_entry {
  exr_compression value;
  const char *name;
  // Why a map cannot take it; null for the lossless ones.
  const char *lossy;
};

// In the file format's order, which is also the order the names are listed.
constexpr compression_entry all_compressions[] = {
    {exr_compression::none, "none", nullptr},
    {exr_compression::rle, "rle", nullptr},
    {exr_compression::zips, "zips", nullptr},
    {exr_compression::zip, "zip", nullptr},
    {exr_compression::piz, "piz", nullptr},
    {exr_compression::pxr24, "pxr24", "it rounds 32-bit floats to 24 bits"},
    {exr_compression::b44, "b44",
     "it is lossy on half channels and leaves a map's 32-bit floats uncompressed"},
    {exr_compression::b44a, "b44a",
     "it is lossy on half channels and leaves a map's 32-bit floats uncompressed"},
    {exr_compression::dwaa, "dwaa", "it is lossy, on 32-bit floats too"},
    {exr_compression::dwab, "dwab", "it is lossy, on 32-bit floats too"},
};

const compression_entry &entry_of(exr_compression c) {
  for (const compression_entry &e : all_compressions)
    if (e.value == c) return e;
  return all_compressions[3];  // not reached: every value is in the table
}

}  // namespace

const char *name_of(exr_compression c) { return entry_of(c).name; }

bool is_lossless(exr_compression c) { return !entry_of(c).lossy; }

std::string exr_compression_names(bool lossless_only) {
  std::string names, last;
  for (const compression_entry &e : all_compressions) {
    if (lossless_only && e.lossy) continue;
    if (!last.empty()) names += (names.empty() ? "" : ", ") + last;
    last = e.name;
  }
  return names + " or " + last;
}

exr_compression exr_compression_named(const std::string &name, const std::string &what) {
  for (const compression_entry &e : all_compressions)
    if (name == e.name) return e.value;
  // Quoted as given, controls escaped: the message stays one line.
  throw error(what + ": expected " + exr_compression_names(false) + ", found '" +
              base::printable(name) + "'");
}

void check_map_compression(exr_compression c, const std::string &what) {
  if (is_lossless(c)) return;
  throw error(what + " " + name_of(c) + " is not for maps: " + entry_of(c).lossy +
              " (a map's positions must read back exactly: " + exr_compression_names(true) + ")");
}

}  // namespace files
