/*
 * Turns a session description into everything a render needs: declaration, filled parameter block,
 * camera, rotation and opened module. Paths left empty fall back to files found relative to the
 * executable. Values that make no lens only add a warning. The order matters: the block is built
 * from the declaration, and the module is checked against it.
 */
#include "refhost/setup.h"

#include <stdio.h>

#include "base/error.h"
#include "base/file_name.h"
#include "base/parallel.h"
#include "refhost/loader.h"
#include "refhost/render.h"

namespace refhost {

using base::error;
namespace {

#ifdef _WIN32
constexpr const char *module_file = "quLensBend.dll";
#else
constexpr const char *module_file = "quLensBend.so";
#endif

bool readable(const std::string &path) {
  FILE *file = base::open_file(path, "rb");
  if (file) fclose(file);
  return file != nullptr;
}

// The first candidate that exists, else the first one (whose absence the
// caller reports with its path).
std::string shipped_file(const char *file) {
  const std::string dir = executable_directory();
  // With no known directory the bare file name is returned, leaving the search to whoever opens
  // it.
  if (dir.empty()) return file;
  const std::string candidates[] = {dir + "/" + file, dir + "/../shaders/" + file};
  for (const std::string &path : candidates)
    if (readable(path)) return path;
  return candidates[0];
}

void warn_if_zero(float value, const char *name, std::vector<std::string> *warnings) {
  if (value == 0)
    warnings->push_back(std::string(name) + " is 0, which makes no lens: rays pass unchanged");
}

}  // namespace

std::string default_module_path() { return shipped_file(module_file); }

std::string default_declaration_path() { return shipped_file("quLensBend.mi"); }

lens_setup prepare(const session_description &o, std::vector<std::string> *warnings) {
  lens_setup s;
  const std::string shipped = default_declaration_path();
  const std::string path = o.declaration_path.empty() ? shipped : o.declaration_path;
  s.decl = std::make_unique<declaration>(read_declaration(path));
  // Compared only when the user named a declaration and the shipped one can be read; otherwise
  // there is nothing to compare with.
  if (!o.declaration_path.empty() && readable(shipped)) {
    // What a renderer cannot know but this host can: the shipped declaration
    // is what the module was built against.
    const std::string given = describe_layout(*s.decl);
    const std::string expected = describe_layout(read_declaration(shipped));
    if (given != expected)
      warnings->push_back("declaration '" + path + "' lays out the block as " + given +
                          ", the shipped declaration as " + expected);
  }

  // The block refers to the declaration, which lives on the heap, so its address stays valid when
  // the setup is moved.
  s.block = std::make_unique<param_block>(*s.decl);
  // A name given twice keeps its last value.
  for (const auto &p : o.params) s.block->set(p.first, p.second);
  if (o.split) {
    // The type matters because the split shader writes a boolean into the result.
    const declared_param *enable = s.decl->find("enable");
    if (!enable || enable->type != param_type::boolean)
      throw error("--split needs a boolean parameter \"enable\" in the declaration");
    s.block->attach("enable", split_shader_tag);
  }

  s.camera.focal = o.focal;
  s.camera.aperture = o.aperture;
  // Tests whether an aspect was given, not its value, so an explicit 0 is kept and warned about
  // below. Without one, 1920 by 1080 gives about 1.78.
  s.camera.aspect =
      o.aspect ? *o.aspect : static_cast<float>(o.width) / static_cast<float>(o.height);
  s.camera.x_offset = o.x_offset;
  s.camera.y_offset = o.y_offset;
  s.camera.x_resolution = o.width;
  s.camera.y_resolution = o.height;
  warn_if_zero(s.camera.focal, "focal", warnings);
  warn_if_zero(s.camera.aperture, "aperture", warnings);
  warn_if_zero(s.camera.aspect, "aspect", warnings);
  // The fallback of 1 keeps a declaration without this scalar from causing a warning.
  warn_if_zero(s.block->scalar_or("squeeze", 1), "squeeze", warnings);

  s.rotation = camera_rotation::about_y(o.rotate_degrees);
  s.split = o.split;
  s.width = o.width;
  s.height = o.height;
  s.threads = base::thread_count(o.threads);
  // Opened last, so a bad parameter or a split without its boolean is reported before any library
  // code is loaded.
  s.module = std::make_unique<shader_module>(
      o.module_path.empty() ? default_module_path() : o.module_path, *s.decl);
  return s;
}

}  // namespace refhost
