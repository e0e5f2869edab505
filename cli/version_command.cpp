/*
 * Prints the program's version, then the name, version and path of the shader that the session's
 * options select.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "base/numbers.h"
#include "cli/commands.h"
#include "refhost/setup.h"

namespace cli {

int run_version(const options &o) {
  printf("lensbend %s\n", QLB_VERSION);
  // Sent out before prepare, so this line appears even if that throws.
  flush_standard_output();
  std::vector<std::string> warnings;
  const refhost::lens_setup setup = refhost::prepare(o.session, &warnings);
  const std::string path =
      o.session.module_path.empty() ? refhost::default_module_path() : o.session.module_path;
  printf("shader \"%s\" version %d: %s\n", setup.decl->shader_name.c_str(), setup.module->version(),
         base::printable(path).c_str());
  return 0;
}

}  // namespace cli
