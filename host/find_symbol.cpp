// Symbol lookup in the module that provides the host functions: dlsym on
// POSIX, GetProcAddress on Windows. Everything else in the module is the same
// on both platforms.
#include "host/binding.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

void *find_symbol(void *handle, const char *name) {
#ifdef _WIN32
  // Without a handle, the renderer's executable: that is where Windows hosts
  // export their functions from.
  HMODULE module = handle ? static_cast<HMODULE>(handle) : GetModuleHandleW(nullptr);
  if (!module) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(module, name));
#else
  return dlsym(handle ? handle : RTLD_DEFAULT, name);
#endif
}

}  // namespace host
