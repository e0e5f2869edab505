// Checks of a command line as a whole, after every option is read: what no
// single option can see.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The output name must end in the extension of a kind of file the command
// writes (".png"), in any case, unless it names no file on disk (a device
// such as /dev/null, a FIFO, NUL on Windows). An empty name or a directory
// is left to the writer, which says so in its own words.
void check_output_name(const std::string &path, const std::string &command,
                       const std::vector<std::string> &extensions,
                       const std::string &option = "--output");

// The known name closest to a misspelt one, or "" when none is close:
// within two edits and less than half the name, or the only name it begins.
std::string closest_name(const std::string &name, const std::vector<std::string> &known);

}  // namespace cli
