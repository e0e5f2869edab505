// Renders in-process through the real built module, as lensbend does.
#pragma once

#include <string>
#include <vector>

#include "refhost/render.h"
#include "refhost/setup.h"

namespace refhost_test {

// A session of the built module and the shipped declaration, and the
// samples per pixel to render it with.
struct render_request : refhost::session_description {
  int samples = 1;
};
render_request render_options(int width, int height);

refhost::rgb_image render(const render_request &o);

// Reads an 8-bit RGB PNG; fails the test (empty image) if it is not one.
refhost::rgb_image read_png(const std::string &path);

}  // namespace refhost_test
