// From a plain description of a session to a loaded shader instance: the
// declaration read, the block laid out and filled, the camera made, the
// module opened. Nothing here knows about a command line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "refhost/declaration.h"
#include "refhost/host_world.h"
#include "refhost/param_block.h"
#include "refhost/shader_module.h"

namespace refhost {

// What a session is made of; every field has the value a user gets when
// naming nothing.
struct session_description {
  std::string module_path;       // empty: the installed or built module
  std::string declaration_path;  // empty: the declaration shipped with it
  // Declared parameters by name, values as text, applied in order.
  std::vector<std::pair<std::string, std::string>> params;
  bool split = false;  // enable attached to a host shader: on left of the middle

  float focal = 35, aperture = 36;
  std::optional<float> aspect;  // none: width over height
  float x_offset = 0, y_offset = 0;
  float rotate_degrees = 0;  // internal space = camera space turned about y
  int width = 1920, height = 1080;
  int threads = 0;  // 0: every core
};

struct lens_setup {
  std::unique_ptr<declaration> decl;
  std::unique_ptr<param_block> block;  // refers to *decl
  miCamera camera{};
  camera_rotation rotation;
  bool split = false;
  int width = 0, height = 0;
  int threads = 1;
  std::unique_ptr<shader_module> module;
};

// The files used when a description names none: beside the executable (the
// build tree), else in ../shaders from it (an installed tree).
std::string default_module_path();
std::string default_declaration_path();

// Throws error for anything wrong; appends warnings for values that make no
// lens but that the module must survive, and for a declaration whose block
// layout differs from the shipped one.
lens_setup prepare(const session_description &d, std::vector<std::string> *warnings);

}  // namespace refhost
