// The shader module, opened as a renderer opens it, its five entry points,
// and the steps of the renderer's protocol that tests repeat.
#pragma once

#include <atomic>
#include <string>

#include "mi_types.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

namespace test_support {

class loaded_module {
 public:
  loaded_module() = default;
  explicit loaded_module(const std::string &path) { open(path); }
  loaded_module(const loaded_module &) = delete;
  loaded_module &operator=(const loaded_module &) = delete;

  // False with the loader's message in error() when the file cannot be
  // opened, or with the name of the first entry point it lacks.
  bool open(const std::string &path);
  void close();
  bool is_open() const { return library_.is_open(); }
  const std::string &error() const { return error_; }
  void *handle() const { return library_.handle(); }

  mi_shader_fn *shade = nullptr;
  mi_shader_init_fn *init = nullptr;
  mi_shader_exit_fn *exit = nullptr;
  mi_shader_version_fn *version = nullptr;
  mi_set_module_handle_fn *set_module_handle = nullptr;

  // The renderer's run: init without a block begins it (false if the module
  // did not ask for its instances), exit without a block ends it. A test
  // that plays two renderers in one process opens the module twice.
  bool begin_run(const miCamera &camera);
  void end_run();
  // The initialisation of one instance, in this host's run (begun first if
  // none is open, before any thread initialises another instance): with the
  // block, as the module asks. False if the module did not ask.
  bool init_instance(lens_block &block, const miCamera &camera);
  // One eye ray of block along dir (internal space); the ray's host context
  // then holds the calls this ray made, and only those.
  miBoolean shoot(eye_ray &ray, lens_block &block, const miVector &dir);

 private:
  library library_;
  std::string error_;
  std::atomic<bool> in_run_{false};
  std::atomic<bool> asked_{false};
};

}  // namespace test_support
