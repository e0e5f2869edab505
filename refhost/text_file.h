// Whole-file reads for the host's inputs (declarations, direction lists).
#pragma once

#include <stdio.h>

#include <string>

namespace refhost {

// The file's bytes; throws error "cannot read <what> '<path>': <reason>".
std::string read_text_file(const std::string &path, const std::string &what);

// The rest of an open stream (stdin, say); throws error naming `what`.
std::string read_text_stream(FILE *stream, const std::string &what);

}  // namespace refhost
