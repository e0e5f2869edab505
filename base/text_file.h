// Whole-file reads for the tools' inputs (declarations, direction lists, tables).
#pragma once

#include <stdio.h>

#include <string>

namespace base {

// The file's bytes; throws error "cannot read <what> '<path>': <reason>".
std::string read_text_file(const std::string &path, const std::string &what);

// The rest of an open stream (stdin, say); throws error naming `what`.
std::string read_text_stream(FILE *stream, const std::string &what);

}  // namespace base
