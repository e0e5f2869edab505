#include "library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace test_support {

#ifdef _WIN32

library::library(const std::string &path) {
  handle_ = reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
  if (!handle_) error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
}

library::~library() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void *library::find(const char *name) const {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void *executable_handle() { return reinterpret_cast<void *>(GetModuleHandleW(nullptr)); }

#else

library::library(const std::string &path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) error_ = dlerror();
}

library::~library() {
  if (handle_) dlclose(handle_);
}

void *library::find(const char *name) const { return dlsym(handle_, name); }

void *executable_handle() {
  // The main program's handle: dlsym on it searches the executable's exports.
  static void *self = dlopen(nullptr, RTLD_NOW);
  return self;
}

#endif

}  // namespace test_support
