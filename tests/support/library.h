// Opens a shared library and finds its exports the way a renderer does:
// dlopen/dlsym on POSIX, LoadLibrary/GetProcAddress on Windows.
#pragma once

#include <string>

namespace test_support {

class library {
 public:
  explicit library(const std::string &path);
  ~library();
  library(const library &) = delete;
  library &operator=(const library &) = delete;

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

}  // namespace test_support
