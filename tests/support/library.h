// Opens a shared library and finds its exports the way a renderer does:
// dlopen/dlsym on POSIX, LoadLibrary/GetProcAddress on Windows. The one way
// the tests load the module and the host libraries.
#pragma once

#include <string>

namespace test_support {

class library {
 public:
  library() = default;
  explicit library(const std::string &path) { open(path); }
  ~library() { close(); }
  library(const library &) = delete;
  library &operator=(const library &) = delete;

  // Closes what is open, then opens path; false with the loader's own text
  // in error() when it cannot.
  bool open(const std::string &path);
  // Unloads the library (as far as the loader's count lets it go).
  void close();

  bool is_open() const { return handle_ != nullptr; }
  const std::string &error() const { return error_; }
  void *handle() const { return handle_; }
  void *find(const char *name) const;

  template <typename Fn>
  Fn *find_as(const char *name) const {
    return reinterpret_cast<Fn *>(find(name));
  }

 private:
  void *handle_ = nullptr;
  std::string error_;
};

// The module of the running executable, in the form miSetModuleHandle takes.
void *executable_handle();

#ifndef _WIN32
// True when path is loaded in this process (dlopen with RTLD_NOLOAD).
bool is_loaded(const std::string &path);
#endif

}  // namespace test_support
