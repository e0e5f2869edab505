// The lens-file reader under any bytes: a lens or one placed one-line
// message, never a crash; and every lens it reads, once checked, written and
// read back to the same bits.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/error.h"
#include "lens/lens_file.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_lens_file: %s: %s\n", what, detail.c_str());
  abort();
}

// Eleven is the length of "fuzz.json: ", so a message shorter than the prefix fails as well.
void check_message(const std::string &message) {
  if (message.compare(0, 11, "fuzz.json: ") != 0 || message.find('\n') != std::string::npos)
    fail("not a one-line placed message", message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  lens::lens_file file;
  try {
    file = lens::parse_lens_file(text, "fuzz.json");
    // Inside the same try as the parse, so a refusal of the values must carry the file name too.
    lens::check_given(file.values, lens::lens_use::lens, nullptr);
  } catch (const base::error &e) {
    check_message(e.what());
    return 0;
  }
  // A size is optional; only one that was given is held to 1 to 16384.
  if ((file.width && (*file.width < 1 || *file.width > 16384)) ||
      (file.height && (*file.height < 1 || *file.height > 16384)))
    fail("accepted a size out of range", text);
  const lens::description d = lens::with_defaults(file.values);
  // Outside the try: a base::error on this second read escapes and ends the run, so the written
  // text must parse.
  const lens::lens_file back = lens::parse_lens_file(
      lens::lens_file_json(d.cam, d.params, file.width, file.height), "again");
  for (const lens::lens_value v : lens::all_lens_values) {
    const std::optional<float> &a = file.values[v], &b = back.values[v];
    if (v == lens::lens_value::aspect && a.has_value() != b.has_value())
      fail("the aspect's presence changed", text);
    // A value missing from the input may come back present, since with_defaults ran before the
    // write; only aspect must stay absent.
    if (!a) continue;
    // Compares bits, not numbers: -0 coming back as 0 would fail here though == calls them equal.
    if (!b || memcmp(&*a, &*b, sizeof(float)) != 0) fail("a value changed", lens::name_of(v));
  }
  if (back.width != file.width || back.height != file.height) fail("the size changed", text);
  return 0;
}
