// The trace probe: directions pushed through the whole protocol as eye rays,
// reporting the direction that reached mi_trace_eye.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "mi_types.h"
#include "refhost/host_world.h"
#include "refhost/session.h"

namespace refhost {

struct input_direction {
  miVector dir;
  int line;  // in the input, for messages
};

// Three numbers a line (decimal or C99 hex floats), separated by blanks;
// blank lines and # comments are skipped. Throws error "<source>:<line>: ...".
std::vector<input_direction> parse_directions(const std::string &text, const std::string &source);

// One line of that input, [begin, end) without its newline: true with the
// direction, false for a blank line or a comment. Throws error
// "<source>:<line>: ..." quoting the line.
bool parse_direction_line(const char *begin, const char *end, const std::string &source, long line,
                          miVector *dir);

// A world whose mi_trace_eye records the direction it receives.
host_world recording_world(const camera_rotation &rotation);

// Each direction as an eye ray of instance 0 from the camera; the directions
// mi_trace_eye received, in input order. Throws error for an input the
// shader traced no ray for.
std::vector<miVector> trace_directions(const host_session &session,
                                       const std::vector<input_direction> &inputs, int threads);

// Appends the text of one traced line to *out: the direction given and the
// direction traced. Called from every thread at once. [thread-safe]
using line_format =
    std::function<void(std::string *out, const miVector &given, const miVector &traced)>;

// A stream: every line of `in` read as parse_directions reads it, traced as
// trace_directions traces it, a block of lines at a time on `threads`
// threads, each block's formatted lines handed to `write` in input order
// (a piece at a time), then `end_block` called, before the next block is
// read. Memory stays bounded by a block, however
// long the input. A bad line, or one the shader traced no ray for, throws
// error before any of its block is written (the blocks before it are).
void trace_stream(const host_session &session, base::line_blocks &in, const std::string &source,
                  int threads, const line_format &format,
                  const std::function<void(const std::string &)> &write,
                  const std::function<void()> &end_block);

// "%a %a %a" of the components promoted to double.
std::string format_direction(const miVector &dir);
// The same, appended to *out.
void append_direction(std::string *out, const miVector &dir);

}  // namespace refhost
