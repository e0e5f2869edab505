// Whole-file reads for the tools' inputs (declarations, direction lists, tables).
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

}  // namespace base
