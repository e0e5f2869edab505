#include "refhost/shader_module.h"

#include "base/error.h"
#include "refhost/library_image.h"
#include "refhost/loader.h"

namespace refhost {

using base::error;
namespace {

template <typename Fn>
Fn *resolve(void *library, const std::string &name, const std::string &path) {
  std::string text;
  void *address = find_export(library, name.c_str(), &text);
  if (!address) throw error("module '" + path + "': " + text);
  return reinterpret_cast<Fn *>(address);
}

}  // namespace

shader_module::shader_module(const std::string &path, const declaration &decl) {
  // The loader maps what the headers declare: a file cut short would end the
  // process on its first missing page.
  check_library_file(path);
  // What the headers cannot vouch for (code and tables inside the file) may
  // still crash the loader or the library's own start-up.
  const load_crash_guard guard(path);
  std::string text;
  library_ = open_library(path, &text);
  if (!library_) throw error("cannot load module '" + path + "': " + text);
  try {
    const std::string &name = decl.shader_name;
    // The version first: a library of another version may differ in any of
    // the other entry points.
    version = resolve<mi_shader_version_fn>(library_, name + "_version", path);
    const int found = version();
    if (found != decl.version)
      throw error("module '" + path + "' is version " + std::to_string(found) + " of shader \"" +
                  name + "\", the declaration declares version " + std::to_string(decl.version));
    shader = resolve<mi_shader_fn>(library_, name, path);
    init = resolve<mi_shader_init_fn>(library_, name + "_init", path);
    exit = resolve<mi_shader_exit_fn>(library_, name + "_exit", path);
    set_module_handle = resolve<mi_set_module_handle_fn>(library_, "miSetModuleHandle", path);
  } catch (...) {
    close_library(library_);
    throw;
  }
}

void shader_module::hand_over_host() {
  if (self_) return;
  std::string text;
  self_ = open_self_handle(&text);
  if (!self_) throw error("cannot open the host executable's own handle: " + text);
  set_module_handle(self_);
}

shader_module::~shader_module() {
  // The module must not keep a handle that is about to be released.
  if (self_) {
    set_module_handle(nullptr);
    release_self_handle(self_);
  }
  close_library(library_);
}

}  // namespace refhost
