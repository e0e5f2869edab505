// A shader library opened as the renderer opens it: by path, its entry
// points resolved by the declared shader name, its version checked against
// the declaration before anything else is called.
#pragma once

#include <string>

#include "mi_types.h"
#include "refhost/declaration.h"

namespace refhost {

class shader_module {
 public:
  // Opens the library and resolves <name>, <name>_init, <name>_exit,
  // <name>_version and miSetModuleHandle. Throws error with the loader's
  // text, or on a version mismatch, having closed the library.
  shader_module(const std::string &path, const declaration &decl);
  ~shader_module();
  shader_module(const shader_module &) = delete;
  shader_module &operator=(const shader_module &) = delete;

  // Hands the module the executable's handle, where the host functions
  // are; undone by the destructor. [main-thread]
  void hand_over_host();

  mi_shader_fn *shader = nullptr;
  mi_shader_init_fn *init = nullptr;
  mi_shader_exit_fn *exit = nullptr;
  mi_shader_version_fn *version = nullptr;
  mi_set_module_handle_fn *set_module_handle = nullptr;

 private:
  void *library_ = nullptr;
  void *self_ = nullptr;
};

}  // namespace refhost
