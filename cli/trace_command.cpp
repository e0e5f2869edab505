#include <errno.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_name.h"
#include "base/number_text.h"
#include "base/text_file.h"
#include "cli/commands.h"
#include "refhost/session.h"
#include "refhost/setup.h"
#include "refhost/trace.h"

namespace cli {
namespace {

// The input file, opened for reading and closed when done.
struct input_file {
  int fd = -1;
  explicit input_file(const std::string &path) {
    fd = base::open_for_reading(path);
    if (fd < 0) throw base::error("cannot read input '" + path + "': " + strerror(errno));
  }
  ~input_file() {
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
  }
  input_file(const input_file &) = delete;
  input_file &operator=(const input_file &) = delete;
};

void append_decimal(std::string *out, const miVector &dir) {
  *out += base::shortest_text(dir.x);
  *out += ' ';
  *out += base::shortest_text(dir.y);
  *out += ' ';
  *out += base::shortest_text(dir.z);
}

}  // namespace

int run_trace(const options &o) {
#ifdef __GLIBC__
  // The render threads of a stream allocate nothing, but glibc gives each
  // thread that frees memory an arena of its own, 64 MB of address space a
  // thread: with one arena a long trace runs in a small address space
  // (ulimit -v) on every core.
  mallopt(M_ARENA_MAX, 1);
#endif
  std::vector<std::string> warnings;
  refhost::lens_setup setup = refhost::prepare(o.session, &warnings);
  print_warnings(warnings);

  std::unique_ptr<input_file> file;
  if (!o.input.empty()) file = std::make_unique<input_file>(o.input);
  const int fd = file ? file->fd : 0;
#ifdef _WIN32
  // Lines end in LF alone, as on Linux: the same bytes on every platform.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(fd, _O_BINARY);
#endif
  const std::string source = o.input.empty() ? "<stdin>" : o.input;
  base::line_blocks lines(fd, o.input.empty() ? "standard input" : "input '" + o.input + "'");

  // Hex floats by default, exact and unambiguous for scripts; decimals that
  // read back as the same floats for people.
  const auto append = o.decimal ? append_decimal : refhost::append_direction;
  const bool echo = o.echo;
  const refhost::line_format format = [append, echo](std::string *out, const miVector &given,
                                                     const miVector &traced) {
    if (echo) {
      append(out, given);
      *out += " -> ";
    }
    append(out, traced);
    *out += '\n';
  };
  // Each block goes out as soon as it is traced, so that a pipe's reader
  // sees lines while the input still flows.
  const auto failed = [] {
    throw base::error(std::string("cannot write the traced directions to standard output: ") +
                      (errno ? strerror(errno) : "write failed"));
  };
  const auto write = [&](const std::string &text) {
    errno = 0;
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size()) failed();
  };
  const auto flush = [&] {
    errno = 0;
    if (fflush(stdout) != 0) failed();
  };
  const refhost::host_world world = refhost::recording_world(setup.rotation);
  refhost::host_session session(*setup.module, world, setup.camera, {setup.block.get()});
  refhost::trace_stream(session, lines, source, setup.threads, format, write, flush);
  return 0;
}

}  // namespace cli
