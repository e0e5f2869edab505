// Renders in-process through the real built module, as lensbend does.
#pragma once

#include <string>
#include <vector>

#include "cli.h"
#include "render.h"

namespace refhost_test {

// Options for the built module and the shipped declaration.
refhost::options render_options(int width, int height);

refhost::rgb_image render(const refhost::options &o);

// Reads an 8-bit RGB PNG; fails the test (empty image) if it is not one.
refhost::rgb_image read_png(const std::string &path);

}  // namespace refhost_test
