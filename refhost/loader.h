// The platform's library loader, and nothing else: the one file of the host
// that differs between POSIX (dlopen) and Windows (LoadLibraryW).
#pragma once

#include <string>

namespace refhost {

// Opens a library by path; null on failure with the loader's own text in
// *error_text. [main-thread]
void *open_library(const std::string &path, std::string *error_text);

// The address of an export, or null with the loader's text in *error_text.
void *find_export(void *library, const char *name, std::string *error_text);

void close_library(void *library);

// The handle of the executable itself, where the host functions are
// exported, to hand to the module; release it with release_self_handle.
void *open_self_handle(std::string *error_text);
void release_self_handle(void *handle);

// While one exists, a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE) ends the
// process with one line "<program>: cannot load module '<path>': it crashed
// the loader (<signal>): the file is corrupt" and exit status 2, not a core
// dump: for a library whose headers hold but whose contents do not, while it
// is opened and its version asked. Nothing on Windows. [main-thread]
class load_crash_guard {
 public:
  explicit load_crash_guard(const std::string &path);
  ~load_crash_guard();
  load_crash_guard(const load_crash_guard &) = delete;
  load_crash_guard &operator=(const load_crash_guard &) = delete;
};

// The directory of the running executable, without a trailing separator;
// empty when it cannot be found.
std::string executable_directory();

}  // namespace refhost
