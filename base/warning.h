// Warnings from below the tools (the thread driver), where no caller is at
// hand to take them: each goes to the one sink the process has set, which
// shows it as the tool shows its own (lensbend's "lensbend: warning: ..."
// line, a Python warning). Without a sink, a "warning: ..." line on stderr.
#pragma once

#include <string>

namespace base {

// Called with the message, on the thread that warns. It may throw (a Python
// warning filtered into an error): the exception then leaves warn() and the
// call that warned, after that call's own work is done.
using warning_sink = void (*)(const std::string &message);

// Sets the process's sink (nullptr: stderr); returns the one it replaces.
// [main-thread: at start-up, or while nothing warns]
warning_sink set_warning_sink(warning_sink sink);

// Hands the message to the sink. [thread-safe]
void warn(const std::string &message);

}  // namespace base
