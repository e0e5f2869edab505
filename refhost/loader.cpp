/*
 * Wraps the dynamic loader of each platform behind the same functions, with one half of the code
 * compiled for Windows and the other for POSIX. Failures come back as null plus a text, fetched at
 * once because the system keeps just the latest error. The POSIX half also turns a crash inside
 * the loader into a message: the guard's constructor prepares the text and then installs the
 * handlers, and its destructor puts the former ones back. That text and the saved handlers are
 * shared by the whole process.
 */
#include "refhost/loader.h"

#ifdef _WIN32
#include <windows.h>

#include "base/error.h"
#include "base/file_name.h"
#else
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>
#endif

#include "base/numbers.h"

namespace refhost {

#ifdef _WIN32

namespace {

std::string last_error_text() {
  // Fetched before anything else, since the calls below may replace the thread's last error.
  const DWORD code = GetLastError();
  char *text = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string message = text ? text : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

}  // namespace

void *open_library(const std::string &path, std::string *error_text) {
  std::wstring name;
  try {
    name = base::wide_from_utf8(path);
  } catch (const base::error &e) {
    *error_text = e.what();
    return nullptr;
  }
  HMODULE library = LoadLibraryW(name.c_str());
  if (!library) *error_text = last_error_text();
  return library;
}

void *find_export(void *library, const char *name, std::string *error_text) {
  void *address = reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
  if (!address) *error_text = last_error_text() + " (" + name + ")";
  return address;
}

void close_library(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

// The executable's own module handle is not reference counted.
void *open_self_handle(std::string *error_text) {
  HMODULE self = GetModuleHandleW(nullptr);
  if (!self) *error_text = last_error_text();
  return self;
}
void release_self_handle(void *) {}

load_crash_guard::load_crash_guard(const std::string &) {}
load_crash_guard::~load_crash_guard() {}

std::string executable_directory() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut off, so it counts as not found.
  if (n == 0 || n == MAX_PATH) return "";
  std::wstring wide(path, n);
  const size_t slash = wide.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return "";
  wide.resize(slash);
  return base::utf8_from_wide(wide);
}

#else

namespace {

// The message is made before the library is opened: a signal handler may
// only write it.
char crash_head[2048], crash_tail[] = "): the file is corrupt\n";
size_t crash_head_length = 0;
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// Holds the former handlers, by the same index as crash_signals. There is one set for the process,
// so guards must not overlap: a second would save loader_crashed as the handler to restore.
struct sigaction crash_before[4];

extern "C" void loader_crashed(int signal_number) {
  const char *name = signal_number == SIGSEGV  ? "SIGSEGV"
                     : signal_number == SIGBUS ? "SIGBUS"
                     : signal_number == SIGILL ? "SIGILL"
                                               : "SIGFPE";
  // The condition and its empty body only use up the results of write; if writing fails, nothing
  // more can be done here.
  if (write(2, crash_head, crash_head_length) < 0 || write(2, name, strlen(name)) < 0 ||
      write(2, crash_tail, sizeof crash_tail - 1) < 0) {
  }
  // Unlike exit, this runs no exit handlers or static destructors, which could touch the state the
  // crash left behind.
  _exit(2);
}

std::string dl_error_text() {
  const char *text = dlerror();
  return text ? text : "unknown loader error";
}

}  // namespace

void *open_library(const std::string &path, std::string *error_text) {
  // A bare name would be searched for on the library path; the host means a
  // file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved function fail here, with a text, and not at its first call;
  // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded later.
  void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) *error_text = dl_error_text();
  return library;
}

void *find_export(void *library, const char *name, std::string *error_text) {
  // Clears any older error, so that the text below belongs to this lookup.
  dlerror();
  void *address = dlsym(library, name);
  if (!address) *error_text = dl_error_text();
  return address;
}

void close_library(void *library) { dlclose(library); }

void *open_self_handle(std::string *error_text) {
  void *self = dlopen(nullptr, RTLD_NOW);
  if (!self) *error_text = dl_error_text();
  return self;
}
void release_self_handle(void *handle) { dlclose(handle); }

load_crash_guard::load_crash_guard(const std::string &path) {
  const std::string head = std::string(program_invocation_short_name) + ": cannot load module '" +
                           base::printable(path) + "': it crashed the loader (";
  // copy stops at the buffer's size and adds no terminator, so the handler depends on this length.
  crash_head_length = head.copy(crash_head, sizeof crash_head);
  struct sigaction crashed = {};
  crashed.sa_handler = loader_crashed;
  sigfillset(&crashed.sa_mask);
  for (int i = 0; i < 4; ++i) sigaction(crash_signals[i], &crashed, &crash_before[i]);
}

load_crash_guard::~load_crash_guard() {
  for (int i = 0; i < 4; ++i) sigaction(crash_signals[i], &crash_before[i], nullptr);
}

std::string executable_directory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink adds no terminator, so n gives the length. /opt/bin/host yields /opt/bin.
  std::string dir(path, static_cast<size_t>(n));
  const size_t slash = dir.rfind('/');
  return slash == std::string::npos ? "" : dir.substr(0, slash);
}

#endif

}  // namespace refhost
