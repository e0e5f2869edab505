#include "base/text_file.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/error.h"

namespace base {
namespace {

// What a path names when it is no regular file, as a phrase; "" for a file.
std::string not_a_file(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return strerror(EISDIR);
#ifndef _WIN32
  if (S_ISFIFO(mode)) return "it is a FIFO, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
#endif
  if (S_ISCHR(mode)) return "it is a device, not a file";
  return "it is not a regular file";
}

}  // namespace

std::string read_text_stream(FILE *stream, const std::string &what) {
  std::string text;
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
  if (ferror(stream)) throw error("cannot read " + what + ": " + strerror(errno));
  return text;
}

std::string read_text_file(const std::string &path, const std::string &what, bool streams_too) {
  const std::string shown = what + " '" + path + "'";
  const auto fail = [&](const std::string &why) {
    throw error("cannot read " + shown + ": " + why);
  };
#ifndef _WIN32
  // Opened without waiting, so that a FIFO with no writer is refused (or,
  // where streams are welcome, opened again to wait for one) instead of
  // hanging here.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(strerror(errno));
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int code = errno;
    close(fd);
    fail(strerror(code));
  }
  const std::string kind = not_a_file(status.st_mode);
  const bool stream = streams_too && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) ||
                                      S_ISSOCK(status.st_mode));
  if (!kind.empty() && !stream) {
    close(fd);
    fail(kind);
  }
  if (stream) {
    close(fd);
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail(strerror(errno));
  } else {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  FILE *file = fdopen(fd, "rb");
  if (!file) {
    const int code = errno;
    close(fd);
    fail(strerror(code));
  }
#else
  struct _stat64 status;
  if (_stat64(path.c_str(), &status) == 0 && !streams_too) {
    const std::string kind = not_a_file(status.st_mode);
    if (!kind.empty()) fail(kind);
  }
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) fail(strerror(errno));
#endif
  try {
    std::string text = read_text_stream(file, shown);
    fclose(file);
    return text;
  } catch (...) {
    fclose(file);
    throw;
  }
}

}  // namespace base
