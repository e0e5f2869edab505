// From the command line to a loaded shader instance: the declaration read,
// the block laid out and filled, the camera made, the module opened.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "declaration.h"
#include "host_world.h"
#include "param_block.h"
#include "shader_module.h"

namespace refhost {

struct lens_setup {
  std::unique_ptr<declaration> decl;
  std::unique_ptr<param_block> block;  // refers to *decl
  miCamera camera{};
  camera_rotation rotation;
  int threads = 1;
  std::unique_ptr<shader_module> module;
};

// The files used when the options name none: beside the executable, or for
// the declaration, the source tree's copy.
std::string default_module_path();
std::string default_declaration_path();

// Throws error for anything wrong; appends warnings for values that make no
// lens but that the module must survive, and for a declaration whose block
// layout differs from the shipped one.
lens_setup prepare(const options &o, std::vector<std::string> *warnings);

}  // namespace refhost
