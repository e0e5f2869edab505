// Text inputs of the tools (declarations, direction lists, tables, lens
// files): whole files, or a stream a block of lines at a time. Every reader
// of outside text goes through here, so that each one takes what editors and
// spreadsheets write: a UTF-8 byte-order mark before the first line is
// dropped.
#pragma once

#include <stdio.h>

#include <string>

namespace base {

// The file's bytes; throws error "cannot read <what> '<path>': <reason>".
// A directory, FIFO, socket or device is refused without waiting on it
// (a declaration or a lens is a file), unless streams_too: then a FIFO,
// socket or character device is read to its end (trace's directions from
// `--input <(...)`).
std::string read_text_file(const std::string &path, const std::string &what,
                           bool streams_too = false);

// The rest of an open stream (stdin, say); throws error naming `what`.
std::string read_text_stream(FILE *stream, const std::string &what);

// The text without a UTF-8 byte-order mark at its start.
std::string without_byte_order_mark(std::string text);

// Complete lines of an open file descriptor, a block at a time, so that an
// endless input (a pipe) is never held whole and its first lines are handed
// on before the rest arrive: a block ends where the input pauses (nothing
// more is ready to read) or after about `block_bytes`. The descriptor is not
// owned.
class line_blocks {
 public:
  line_blocks(int fd, std::string what, size_t block_bytes = 1 << 20);

  // The next block of whole lines, each with its '\n' (the input's last line
  // may lack it); false at the end of the input. Throws error naming `what`
  // for a read error, or a line longer than `longest_line` bytes.
  bool next(std::string *block);

  // The number of lines handed out before the last block: the last block's
  // first line is this plus one.
  long lines_before() const { return lines_before_; }

  static constexpr size_t longest_line = 1 << 20;

 private:
  // Reads once into the buffer; false at the end of the input.
  bool read_some();

  int fd_;
  std::string what_;
  size_t block_bytes_;
  std::string pending_;  // read but not yet handed out
  bool at_end_ = false, first_ = true;
  long lines_before_ = 0, lines_handed_ = 0;
};

}  // namespace base
