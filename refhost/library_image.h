// What a library file must be before the platform's loader maps it: a loader
// maps each loadable part of the file as it is declared, so a file cut short
// (a half-copied library on a render node) ends the process with a bus error
// on the first page past its end instead of giving an error. These checks
// read only the headers, through a reader, so that the fuzz stage can give
// them any bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

namespace refhost {

// The file's bytes: read(offset, size, out) fills out with exactly size
// bytes at offset, or returns false when the file has fewer.
struct library_bytes {
  uint64_t size = 0;
  std::function<bool(uint64_t offset, size_t size, void *out)> read;
};

// "" for an ELF shared library of this host's class and byte order whose
// program headers, loadable segments, dynamic table and sections all lie
// inside the file; otherwise what is wrong, as a phrase ("truncated: ...").
std::string elf_library_problem(const library_bytes &file);

// The same for a 64-bit PE (Windows DLL): headers, section table, each
// section's raw data and the symbol table inside the file.
std::string pe_library_problem(const library_bytes &file);

// Opens path without waiting (a FIFO is refused, not read), checks that it is
// a regular file and, on this platform's format, that its headers hold.
// Throws base::error "cannot load module '<path>': <what is wrong>".
void check_library_file(const std::string &path);

}  // namespace refhost
