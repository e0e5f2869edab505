// What every lensbend program does around its command: standard descriptors
// held, signals that would leave a temporary file handled, warnings from below
// the commands shown as theirs, every error on one line with status 2, and a
// failure of standard output reported. lensbend and lensbend-warp share it.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "base/file_name.h"
#include "base/numbers.h"
#include "base/warning.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/program.h"
#include "files/output_file.h"

namespace {

// Warnings from below the commands (threads that could not be started), as
// the commands' own.
void print_warning(const std::string &message) { cli::print_warnings({message}); }

// The first failure of standard output, "" while it has none.
std::string standard_output_error;

#ifndef _WIN32
// A standard descriptor the caller closed (`>&-`) is held by /dev/null
// opened the wrong way round, so that reading or writing it fails as on a
// closed one (EBADF) and no file the command opens can take its number and
// receive its text.
void hold_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}
#endif

// What a command printed must have reached standard output: a full disk or
// a closed descriptor is an error, not a silent success.
bool standard_output_failed() {
  cli::flush_standard_output();
  if (standard_output_error.empty() && !ferror(stdout)) return false;
#ifndef _WIN32
  // A failure inside printf left no errno: an empty write asks the
  // descriptor itself (ENOSPC from a full device, EBADF when closed).
  if (standard_output_error.empty() && write(1, "", 0) < 0) standard_output_error = strerror(errno);
#endif
  fprintf(stderr, "lensbend: cannot write to standard output: %s\n",
          standard_output_error.empty() ? "write error" : standard_output_error.c_str());
  return true;
}

int run(int argc, char **argv, cli::command_runner dispatch, bool show_warnings) {
  base::set_warning_sink(print_warning);
  try {
    const cli::options o = cli::parse_command_line(argc, argv);
    if (o.help) {
      fputs(cli::help_text(o.command).c_str(), stdout);
      return 0;
    }
    if (o.version) return cli::run_version(o);
    if (show_warnings) cli::print_warnings(o.warnings);
    return dispatch(o, argc, argv);
  } catch (const std::bad_alloc &) {
    // Where no check knew the size beforehand: at least not "std::bad_alloc".
    const char *command = argc > 1 && argv[1][0] != '-' ? argv[1] : "lensbend";
    fprintf(stderr, "lensbend: %s: out of memory, the system would give no more\n",
            base::printable(command).c_str());
  } catch (const std::exception &e) {
    // Paths and values in a message as the user typed them, on one line.
    fprintf(stderr, "lensbend: %s\n", base::printable(e.what()).c_str());
  }
  return 2;
}

}  // namespace

void cli::flush_standard_output() {
  errno = 0;
  if (fflush(stdout) != 0 && standard_output_error.empty())
    standard_output_error = errno ? strerror(errno) : "write error";
}

int cli::run_program(int argc, char **argv, command_runner dispatch, bool show_warnings) {
#ifndef _WIN32
  hold_closed_standard_descriptors();
  // Over a file size limit a write fails (EFBIG) and is reported like any
  // other, instead of the signal ending the process mid-file.
  signal(SIGXFSZ, SIG_IGN);
#endif
  // A farm ends a task with SIGTERM: the file being written is not left
  // half-made beside its target.
  files::remove_temporaries_on_signals();
  const int status = run(argc, argv, dispatch, show_warnings);
  // An error is already told in its own line.
  if (status != 2 && standard_output_failed()) return 2;
  return status;
}
