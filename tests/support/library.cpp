#include "tests/support/library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace test_support {

#ifdef _WIN32

bool library::open(const std::string &path) {
  close();
  handle_ = reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
  if (!handle_) error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return handle_ != nullptr;
}

void library::close() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

void *library::find(const char *name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void *executable_handle() { return reinterpret_cast<void *>(GetModuleHandleW(nullptr)); }

#else

bool library::open(const std::string &path) {
  close();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char *text = dlerror();
    error_ = text ? text : "dlopen failed";
  }
  return handle_ != nullptr;
}

void library::close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

// Never dlsym with a null handle: that is the global scope on glibc, where a
// library that failed to open would seem to have the executable's exports.
void *library::find(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void *executable_handle() {
  // The main program's handle: dlsym on it searches the executable's exports.
  static void *self = dlopen(nullptr, RTLD_NOW);
  return self;
}

bool is_loaded(const std::string &path) {
  void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return false;
  dlclose(h);
  return true;
}

#endif

}  // namespace test_support
