// lensbend: the shader's tools on one command line. render and trace load
// the shader as a renderer does, through the reference host; map and info
// work from the lens library (the lens's ST-maps, its report).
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

int run(int argc, char **argv) {
  base::set_warning_sink(print_warning);
  try {
    const cli::options o = cli::parse_command_line(argc, argv);
    if (o.help) {
      fputs(cli::help_text(o.command).c_str(), stdout);
      return 0;
    }
    if (o.version) return cli::run_version(o);
    cli::print_warnings(o.warnings);
    if (o.command == "map") return cli::run_map(o);
    if (o.command == "info") return cli::run_info(o);
    if (o.command == "fit") return cli::run_fit(o);
    if (o.command == "calibrate") return cli::run_calibrate(o);
    if (o.command == "warp") return cli::launch_warp(argc, argv);
    return o.command == "render" ? cli::run_render(o) : cli::run_trace(o);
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

static int lensbend(int argc, char **argv) {
#ifndef _WIN32
  hold_closed_standard_descriptors();
  // Over a file size limit a write fails (EFBIG) and is reported like any
  // other, instead of the signal ending the process mid-file.
  signal(SIGXFSZ, SIG_IGN);
#endif
  // A farm ends a task with SIGTERM: the file being written is not left
  // half-made beside its target.
  files::remove_temporaries_on_signals();
  const int status = run(argc, argv);
  // An error is already told in its own line.
  if (status != 2 && standard_output_failed()) return 2;
  return status;
}

#ifdef _WIN32
// The arguments as the system holds them, in UTF-16, made UTF-8 once: file
// names in any script reach the tools whole (the ANSI code page of a narrow
// main would turn most letters into '?').
int wmain(int argc, wchar_t **wide_argv) {
  std::vector<std::string> args;
  std::vector<char *> argv;
  try {
    for (int i = 0; i < argc; ++i) args.push_back(base::utf8_from_wide(wide_argv[i]));
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
  } catch (const std::exception &) {
    fputs("lensbend: not enough memory for this run\n", stderr);
    return 2;
  }
  return lensbend(argc, argv.data());
}
#else
int main(int argc, char **argv) { return lensbend(argc, argv); }
#endif
