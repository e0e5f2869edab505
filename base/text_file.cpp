#include "base/text_file.h"

#include <errno.h>
#include <string.h>

#include "base/error.h"
#include "base/file_name.h"

namespace base {

std::string read_text_stream(FILE *stream, const std::string &what) {
  std::string text;
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
  if (ferror(stream)) throw error("cannot read " + what + ": " + strerror(errno));
  return text;
}

std::string read_text_file(const std::string &path, const std::string &what) {
  FILE *file = open_file(path, "rb");
  if (!file) throw error("cannot read " + what + " '" + path + "': " + strerror(errno));
  try {
    std::string text = read_text_stream(file, what + " '" + path + "'");
    fclose(file);
    return text;
  } catch (...) {
    fclose(file);
    throw;
  }
}

}  // namespace base
