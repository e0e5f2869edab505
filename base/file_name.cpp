/*
 * Takes UTF-8 names to the system's file calls. On Windows each name is first widened, and the
 * exception for malformed UTF-8 is caught and turned into the failure value that the function's
 * signature can carry; elsewhere the bytes pass through unchanged.
 */
#include "base/file_name.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif
#include <fcntl.h>

#include "base/error.h"
#include "base/numbers.h"

namespace base {

#ifdef _WIN32

std::wstring wide_from_utf8(const std::string &utf8) {
  // A zero length makes the conversion call fail, which would be reported below as a name that is
  // not UTF-8.
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  // The first call only measures, the second fills exactly that many units. The length is
  // explicit, so no terminator is counted: bytes C3 A9 give one unit.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) throw error("the file name '" + printable(utf8) + "' is not UTF-8");
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, &wide[0], n);
  return wide;
}

std::string utf8_from_wide(const std::wstring &wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &utf8[0], n, nullptr, nullptr);
  return utf8;
}

FILE *open_file(const std::string &path, const char *mode) {
  std::wstring name;
  try {
    name = wide_from_utf8(path);
  } catch (const error &) {
    errno = EINVAL;
    return nullptr;
  }
  const std::wstring wide_mode(mode, mode + strlen(mode));
  return _wfopen(name.c_str(), wide_mode.c_str());
}

int open_for_reading(const std::string &path) {
  std::wstring name;
  try {
    name = wide_from_utf8(path);
  } catch (const error &) {
    errno = EINVAL;
    return -1;
  }
  // Binary mode keeps CR LF pairs and 0x1A bytes as they are in the file.
  return _wopen(name.c_str(), _O_RDONLY | _O_BINARY);
}

bool exists_as_other_than_file(const std::string &path) {
  std::wstring name;
  try {
    name = wide_from_utf8(path);
  } catch (const error &) {
    return false;
  }
  struct _stat64 info;
  return _wstat64(name.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG;
}

#else

FILE *open_file(const std::string &path, const char *mode) { return fopen(path.c_str(), mode); }

int open_for_reading(const std::string &path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

bool exists_as_other_than_file(const std::string &path) {
  struct stat info;
  // False also when stat fails, so it does not prove that a regular file exists. stat follows
  // links: a link to a directory gives true.
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

#endif

}  // namespace base
