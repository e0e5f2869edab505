/*
 * Judges names after the command line has been read: whether an output name fits what the command
 * writes, and which known name a misspelt one probably meant. The first check throws; the second
 * returns its guess, or an empty string, and leaves the message to the caller.
 */
#include "cli/checks.h"

#include <ctype.h>

#include <algorithm>

#include "base/error.h"
#include "base/file_name.h"

namespace cli {
namespace {

using base::error;

// A name that is no file on disk: an existing device, FIFO or socket (the
// writer writes through it), a directory (the writer refuses it), and on
// Windows NUL, CON and pipes.
bool names_no_disk_file(const std::string &path) {
#ifdef _WIN32
  // Upper-cased first, so that nul and Con match as well.
  std::string upper = path;
  for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (upper == "NUL" || upper == "CON" || upper.rfind("\\\\.\\", 0) == 0) return true;
#endif
  return base::exists_as_other_than_file(path);
}

// Only the text is lowered, so end must be given in lower case.
bool ends_with_any_case(const std::string &text, const std::string &end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char e, char t) { return tolower(static_cast<unsigned char>(t)) == e; });
}

// Levenshtein distance kept in one row: row[j] holds the cost of turning the first i letters of a
// into the first j of b. "focl" to "focal" costs 1.
size_t edit_distance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, as the next column needs it as its diagonal.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

void check_output_name(const std::string &path, const std::string &command,
                       const std::vector<std::string> &extensions, const std::string &option) {
  if (path.empty() || names_no_disk_file(path)) return;
  std::string kinds, endings;
  for (const std::string &extension : extensions) {
    if (ends_with_any_case(path, extension)) return;
    // Drops the dot, so every extension must begin with one: ".png" is named PNG.
    std::string kind = extension.substr(1);
    std::transform(kind.begin(), kind.end(), kind.begin(), [](char c) {
      return static_cast<char>(toupper(static_cast<unsigned char>(c)));
    });
    const char *joint = kinds.empty() ? "" : " or ";
    kinds += joint + kind;
    endings += joint + extension;
  }
  throw error(option + " '" + path + "': " + command + " writes " + kinds +
              " files, so the name must end in " + endings);
}

std::string closest_name(const std::string &name, const std::vector<std::string> &known) {
  std::string best;
  // Starting at 3 with a strict comparison allows at most two edits, and on a tie the earlier name
  // stays.
  size_t best_distance = 3;
  for (const std::string &k : known) {
    const size_t d = edit_distance(name, k);
    // Short names need a closer match: two edits are accepted only from five letters up.
    if (d < best_distance && 2 * d < k.size()) {
      best = k;
      best_distance = d;
    }
  }
  // An empty name would begin every known one, so it gets no prefix search.
  if (!best.empty() || name.empty()) return best;
  std::string prefixed;
  for (const std::string &k : known) {
    if (k.compare(0, name.size(), name) != 0) continue;
    // A second match makes the beginning ambiguous, and nothing is suggested.
    if (!prefixed.empty()) return "";
    prefixed = k;
  }
  return prefixed;
}

}  // namespace cli
