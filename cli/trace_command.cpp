#include <errno.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <string>
#include <vector>

#include "base/error.h"
#include "base/text_file.h"
#include "cli/commands.h"
#include "cli/decimal.h"
#include "refhost/session.h"
#include "refhost/setup.h"
#include "refhost/trace.h"

namespace cli {

int run_trace(const options &o) {
  std::vector<std::string> warnings;
  refhost::lens_setup setup = refhost::prepare(o.session, &warnings);
  print_warnings(warnings);

  const std::string text = o.input.empty() ? base::read_text_stream(stdin, "standard input")
                                           : base::read_text_file(o.input, "input", true);
  const std::vector<refhost::input_direction> inputs =
      refhost::parse_directions(text, o.input.empty() ? "<stdin>" : o.input);
  const refhost::host_world world = refhost::recording_world(setup.rotation);
  std::vector<miVector> traced;
  {
    refhost::host_session session(*setup.module, world, setup.camera, {setup.block.get()});
    traced = refhost::trace_directions(session, inputs, setup.threads);
  }
  // Hex floats by default, exact and unambiguous for scripts; decimals that
  // read back as the same floats for people.
  const auto format = [&](const miVector &dir) {
    if (!o.decimal) return refhost::format_direction(dir);
    return shortest_decimal(dir.x) + " " + shortest_decimal(dir.y) + " " + shortest_decimal(dir.z);
  };
  std::string out;
  for (size_t i = 0; i < traced.size(); ++i) {
    if (o.echo) out += format(inputs[i].dir) + " -> ";
    out += format(traced[i]) + "\n";
  }
#ifdef _WIN32
  // Lines end in LF alone, as on Linux: the same bytes on every platform.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  errno = 0;
  const bool written = fwrite(out.data(), 1, out.size(), stdout) == out.size();
  if (fflush(stdout) != 0 || !written)
    throw base::error(std::string("cannot write the traced directions to standard output: ") +
                      (errno ? strerror(errno) : "write failed"));
  return 0;
}

}  // namespace cli
