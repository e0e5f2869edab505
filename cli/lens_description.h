// The lens of a command line as the lens library is given it: the camera,
// the image size and the shader's five parameters, read from the same
// options as the reference host reads them.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "lens/description.h"

namespace cli {

// Throws base::error for a parameter that is not one of the lens's five
// (`command` names the command in the message), a bad value, or an aspect of
// 0 or less (the shader makes no lens of it).
lens::description lens_description(const options &o, const std::string &command);

}  // namespace cli
