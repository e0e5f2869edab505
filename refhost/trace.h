// The trace probe: directions pushed through the whole protocol as eye rays,
// reporting the direction that reached mi_trace_eye.
#pragma once

#include <string>
#include <vector>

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

// A world whose mi_trace_eye records the direction it receives.
host_world recording_world(const camera_rotation &rotation);

// Each direction as an eye ray of instance 0 from the camera; the directions
// mi_trace_eye received, in input order. Throws error for an input the
// shader traced no ray for.
std::vector<miVector> trace_directions(const host_session &session,
                                       const std::vector<input_direction> &inputs, int threads);

// "%a %a %a" of the components promoted to double.
std::string format_direction(const miVector &dir);

}  // namespace refhost
