// The reference host's declaration parser under arbitrary text. A malformed
// declaration must come back as base::error with a one-line message that
// starts with the source name and the place; anything else escaping the
// parser (another exception, a crash, a sanitizer report) is a fault.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/error.h"
#include "refhost/declaration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  try {
    const refhost::declaration d = refhost::parse_declaration(text, "fuzz.mi");
    for (const refhost::declared_param &p : d.params)
      if (d.find(p.name) == nullptr) {
        fprintf(stderr, "fuzz_declaration: parameter '%s' not found by name\n", p.name.c_str());
        abort();
      }
  } catch (const base::error &e) {
    const std::string message = e.what();
    if (message.compare(0, 8, "fuzz.mi:") != 0 || message.find('\n') != std::string::npos) {
      fprintf(stderr, "fuzz_declaration: not a one-line placed message: %s\n", message.c_str());
      abort();
    }
  }
  return 0;
}
