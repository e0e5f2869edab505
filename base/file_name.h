// File names are UTF-8 throughout the tools: the command line's arguments
// arrive as UTF-8 on Windows too (cli/main.cpp reads them wide), and every
// name the tools open (outputs, the module, the declaration, tables, lens
// files, images) becomes the system's form here, once: on Windows UTF-16 for
// the wide calls (_wfopen, CreateFileW, LoadLibraryW, MoveFileExW), never the
// ANSI code page, which cannot hold most of the world's letters.
#pragma once

#include <stdio.h>

#include <string>

namespace base {

#ifdef _WIN32
// Throws error when the bytes are not UTF-8.
std::wstring wide_from_utf8(const std::string &utf8);
// Unpaired surrogates become U+FFFD.
std::string utf8_from_wide(const std::wstring &wide);
#endif

// fopen of a UTF-8 name (_wfopen on Windows); nullptr with errno set when it
// cannot be opened (EINVAL for a name that is not UTF-8).
FILE *open_file(const std::string &path, const char *mode);

// A descriptor open for reading in binary (close-on-exec on POSIX), from
// open or _wopen; -1 with errno set when it cannot be opened.
int open_for_reading(const std::string &path);

// True when the name is that of an existing file that is not a regular file
// (a directory, a device, a FIFO or socket).
bool exists_as_other_than_file(const std::string &path);

}  // namespace base
