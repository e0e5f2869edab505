/*
 * Reads outside text either whole or in blocks of complete lines, and drops a leading byte-order
 * mark on both paths. The whole-file reader first checks what kind of thing the path names, then
 * hands an open stream to the stream reader. The block reader appends raw chunks to a pending
 * buffer, hands out the part up to the last newline and keeps the unfinished line for the next
 * call.
 */
#include "base/text_file.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>

#include "base/error.h"
#include "base/file_name.h"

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

constexpr char byte_order_mark[] = "\xEF\xBB\xBF";

// compare cuts its range to the text's length, so a text shorter than three bytes is simply
// unequal.
bool starts_with_mark(const std::string &text) { return text.compare(0, 3, byte_order_mark) == 0; }

// Whether more of the input can be read at once, without waiting.
bool more_ready(int fd) {
#ifdef _WIN32
  (void)fd;
  return false;
#else
  // A zero timeout makes poll return at once. A closed writer also counts as ready, and the read
  // that follows then finds the end of the input.
  pollfd p{fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready > 0;
#endif
}

long count_lines(const std::string &text) {
  return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

std::string without_byte_order_mark(std::string text) {
  if (starts_with_mark(text)) text.erase(0, 3);
  return text;
}

std::string read_text_stream(FILE *stream, const std::string &what) {
  std::string text;
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (ferror(stream)) throw error("cannot read " + what + ": " + strerror(errno));
  return without_byte_order_mark(std::move(text));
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
    // Saved first, because close may overwrite errno.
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
  // The first open was only to learn the kind. Opening again without O_NONBLOCK waits for a FIFO's
  // writer; kept non-blocking, a read could find no writer yet and take that for the end of the
  // input.
  if (stream) {
    close(fd);
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail(strerror(errno));
  } else {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  // From here the FILE owns the descriptor, so fclose closes both; only when fdopen fails must fd
  // be closed by hand.
  FILE *file = fdopen(fd, "rb");
  if (!file) {
    const int code = errno;
    close(fd);
    fail(strerror(code));
  }
#else
  struct _stat64 status;
  // A failed status call is not reported here: the open below fails in its turn and gives the
  // reason.
  if (_wstat64(wide_from_utf8(path).c_str(), &status) == 0 && !streams_too) {
    const std::string kind = not_a_file(status.st_mode);
    if (!kind.empty()) fail(kind);
  }
  FILE *file = open_file(path, "rb");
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

line_blocks::line_blocks(int fd, std::string what, size_t block_bytes)
    : fd_(fd), what_(std::move(what)), block_bytes_(block_bytes) {}

bool line_blocks::read_some() {
  constexpr size_t chunk = 1 << 16;
  const size_t had = pending_.size();
  // Grown by a full chunk so that the read lands in place after the old bytes, then cut back to
  // what arrived. An error restores the old size before throwing.
  pending_.resize(had + chunk);
  for (;;) {
#ifdef _WIN32
    const long got = _read(fd_, &pending_[had], static_cast<unsigned>(chunk));
#else
    const long got = static_cast<long>(read(fd_, &pending_[had], chunk));
#endif
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int e = errno;
      pending_.resize(had);
      throw error("cannot read " + what_ + ": " + strerror(e));
    }
    pending_.resize(had + static_cast<size_t>(got));
    return got > 0;
  }
}

bool line_blocks::next(std::string *block) {
  block->clear();
  // Read until a whole line is here and the input pauses, or the block is
  // full.
  size_t last_newline = pending_.rfind('\n');
  while (!at_end_) {
    const bool have_line = last_newline != std::string::npos;
    // Both conditions need a whole line in hand: without one, the loop goes on to a read that may
    // block, even when the block size is reached.
    if (have_line && (pending_.size() >= block_bytes_ || !more_ready(fd_))) break;
    const size_t had = pending_.size();
    if (!read_some()) {
      at_end_ = true;
      break;
    }
    // Only the new bytes are searched, from the back, so a long unfinished line is not scanned
    // again after each chunk.
    for (size_t i = pending_.size(); i > had; --i)
      if (pending_[i - 1] == '\n') {
        last_newline = i - 1;
        break;
      }
    // No newline is pending, so the buffer is all one line, the one after those handed out. The
    // shift turns 1048576 bytes into 1 MiB.
    if (last_newline == std::string::npos && pending_.size() > longest_line)
      throw error(what_ + ": line " + std::to_string(lines_handed_ + 1) + " is longer than " +
                  std::to_string(longest_line >> 20) + " MiB");
  }
  if (first_) {
    // The first line is whole here, so a mark before it is too.
    first_ = false;
    if (starts_with_mark(pending_)) {
      pending_.erase(0, 3);
      // Erasing the mark moved every byte down by three, so the old position no longer holds.
      last_newline = pending_.rfind('\n');
    }
  }
  // The loop ends either at the end of the input, where an unterminated last line goes out too, or
  // with a newline found. So end is 0 only when the input is used up.
  const size_t end = at_end_ ? pending_.size() : last_newline + 1;
  if (end == 0) return false;
  block->assign(pending_, 0, end);
  pending_.erase(0, end);
  lines_before_ = lines_handed_;
  lines_handed_ += count_lines(*block);
  // A last line without a newline still counts: "a\nb" holds one newline but is two lines.
  if (block->back() != '\n') ++lines_handed_;
  return true;
}

}  // namespace base
