/*
 * Decides from a library file's headers whether the byte ranges they declare lie within the file.
 * The entry point opens the path, refuses what is not a plain file and wraps the handle in a
 * reader; the check for the platform's format then walks the headers through it and returns a
 * phrase for the first problem, or an empty string. The entry point puts the path in front of that
 * phrase and throws it. A range is tested against the file size before it is read, so later steps
 * rely on the earlier ones having passed.
 */
#include "refhost/library_image.h"

#include <string.h>

#include <vector>

#include "base/error.h"
#include "base/numbers.h"

#ifdef _WIN32
#include <windows.h>

#include "base/file_name.h"
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace refhost {
namespace {

// Little-endian fields at byte offsets: both formats are read the same way
// on any host, with no layout assumed of a structure.
uint64_t field(const unsigned char *at, int bytes) {
  uint64_t value = 0;
  // Takes the highest byte first and shifts it up as the lower ones follow: the bytes 34 12 give
  // 0x12, then 0x1234. At most 8 bytes fit the result.
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

std::string bytes_text(uint64_t n) { return std::to_string(n) + " bytes"; }

// [offset, offset + size) inside a file of file_size bytes, without overflow.
bool inside(uint64_t offset, uint64_t size, uint64_t file_size) {
  // The subtraction cannot wrap because the first test has already held offset to file_size. In a
  // 1000-byte file, offset 900 with size 200 fails as 200 > 100, while an empty range at 1000
  // passes.
  return offset <= file_size && size <= file_size - offset;
}

std::string past_the_end(const std::string &what, uint64_t offset, uint64_t size,
                         uint64_t file_size) {
  // The sum can wrap when a corrupt header declares huge numbers; the end is then given as the
  // largest 64-bit value, not as a small misleading one.
  const uint64_t end = offset + size < offset ? UINT64_MAX : offset + size;
  return "truncated or corrupt: the file ends at byte " + std::to_string(file_size) +
         ", before the end of " + what + " (byte " + std::to_string(end) + ")";
}

struct elf_segment {
  uint64_t type, offset, vaddr, filesz, memsz;
};

// The part [address, address + size) of the image, inside one loadable
// segment's bytes from the file.
bool mapped_from_file(const std::vector<elf_segment> &loads, uint64_t address, uint64_t size) {
  // The bound is filesz, not memsz: the zero-filled rest of a segment has no file bytes behind it.
  // A range that runs from one segment into the next is refused even if the two touch.
  for (const elf_segment &s : loads)
    if (address >= s.vaddr && address - s.vaddr <= s.filesz &&
        size <= s.filesz - (address - s.vaddr))
      return true;
  return false;
}

// The dynamic table's pointers into the image, with the entry that gives the
// size of what each points to (0: none).
struct dynamic_pointer {
  uint64_t tag, size_tag;
  const char *name;
};
// The check walks these rows in order, so when several pointers are bad the earliest row names the
// problem. Where size_tag is 0 only the first byte pointed to is checked.
constexpr dynamic_pointer dynamic_pointers[] = {
    {4, 0, "hash table"},
    {5, 10, "string table"},
    {6, 0, "symbol table"},
    {7, 8, "relocations"},
    {17, 18, "relocations"},
    {23, 2, "PLT relocations"},
    {12, 0, "init function"},
    {13, 0, "fini function"},
    {25, 27, "init array"},
    {26, 28, "fini array"},
    {0x6ffffef5, 0, "GNU hash"},
    {0x6ffffff0, 0, "symbol versions"},
    {0x6ffffffe, 0, "version needs"},
    {0x6ffffffc, 0, "version definitions"},
};

}  // namespace

std::string elf_library_problem(const library_bytes &file) {
  const uint64_t n = file.size;
  unsigned char h[64];
  if (n < 4 || !file.read(0, 4, h) ||
      memcmp(h,
             "\x7f"
             "ELF",
             4) != 0)
    return n < 4 ? "not a library: " + bytes_text(n) : "not an ELF library (no ELF header)";
  if (n < 64 || !file.read(0, 64, h))
    return "truncated: " + bytes_text(n) + ", shorter than its ELF header";
  if (h[4] != 2) return "a 32-bit ELF library; this host loads 64-bit ones";
  if (h[5] != 1) return "a big-endian ELF library; this host loads little-endian ones";
  if (field(h + 16, 2) != 3)
    return "not a shared library (ELF type " + std::to_string(field(h + 16, 2)) + ")";
  const uint64_t phoff = field(h + 32, 8), shoff = field(h + 40, 8);
  const uint64_t phentsize = field(h + 54, 2), phnum = field(h + 56, 2);
  const uint64_t shentsize = field(h + 58, 2), shnum = field(h + 60, 2);
  // The loop below steps by 56 bytes, so any other entry size would put the fields in the wrong
  // place. The count has 16 bits, so phnum * 56 cannot overflow.
  if (phentsize != 56 || phnum == 0 || phnum == 0xffff)
    return "corrupt: its ELF header declares " + std::to_string(phnum) + " program headers of " +
           bytes_text(phentsize);
  if (!inside(phoff, phnum * 56, n))
    return past_the_end("its program headers", phoff, phnum * 56, n);

  std::vector<elf_segment> loads;
  elf_segment dynamic = {};
  bool has_dynamic = false;
  for (uint64_t i = 0; i < phnum; ++i) {
    unsigned char p[56];
    if (!file.read(phoff + i * 56, 56, p)) return "unreadable program header " + std::to_string(i);
    const elf_segment s = {field(p, 4), field(p + 8, 8), field(p + 16, 8), field(p + 32, 8),
                           field(p + 40, 8)};
    const std::string which = "segment " + std::to_string(i);
    if (s.type == 1 || s.type == 2) {  // PT_LOAD, PT_DYNAMIC
      if (!inside(s.offset, s.filesz, n)) return past_the_end(which, s.offset, s.filesz, n);
      // Memory beyond filesz is filled with zeros, so memsz may be the larger of the two but not
      // the smaller.
      if (s.filesz > s.memsz) return "corrupt: " + which + " holds more of the file than of memory";
    }
    if (s.type == 1) loads.push_back(s);
    if (s.type == 2) dynamic = s, has_dynamic = true;
  }
  if (loads.empty()) return "corrupt: no loadable segment";

  if (has_dynamic) {
    // Everything the loader follows from the dynamic table must be in the
    // mapped bytes, or it reads what was never there.
    if (!mapped_from_file(loads, dynamic.vaddr, dynamic.filesz))
      return "corrupt: the dynamic table lies outside the loaded segments";
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    // The segment's file range was checked above, so offset + at stays inside the file. A tail
    // shorter than 16 bytes is ignored, and a zero tag ends the table early.
    for (uint64_t at = 0; at + 16 <= dynamic.filesz; at += 16) {
      unsigned char d[16];
      if (!file.read(dynamic.offset + at, 16, d)) return "unreadable dynamic table";
      if (field(d, 8) == 0) break;
      entries.emplace_back(field(d, 8), field(d + 8, 8));
    }
    for (const dynamic_pointer &p : dynamic_pointers)
      for (const auto &[tag, address] : entries) {
        if (tag != p.tag) continue;
        // Without a size entry one byte is required, so the pointer must at least land on file
        // bytes; of repeated size entries the last wins. Example: a string table (tag 5) at 0x400
        // with tag 10 giving 0x200 needs 0x400 to 0x600. If the only segment starts at address 0
        // with filesz 0x500, it fails, as 0x200 > 0x100.
        uint64_t size = 1;
        for (const auto &[size_tag, value] : entries)
          if (p.size_tag && size_tag == p.size_tag) size = value;
        if (!mapped_from_file(loads, address, size))
          return std::string("corrupt: its ") + p.name + " lies outside the loaded segments";
      }
  }

  if (shoff != 0 || shnum != 0) {
    // Nothing the loader maps, but a file cut short loses them first.
    if (shentsize != 64) return "corrupt: section headers of " + bytes_text(shentsize);
    if (!inside(shoff, shnum * 64, n))
      return past_the_end("its section headers", shoff, shnum * 64, n);
    for (uint64_t i = 0; i < shnum; ++i) {
      unsigned char s[64];
      if (!file.read(shoff + i * 64, 64, s))
        return "unreadable section header " + std::to_string(i);
      const uint64_t type = field(s + 4, 4), offset = field(s + 24, 8), size = field(s + 32, 8);
      // A NOBITS section takes up memory but no file bytes, so its declared size may reach past
      // the end of a complete file.
      if (type != 8 && type != 0 && !inside(offset, size, n))  // not NOBITS or NULL
        return past_the_end("section " + std::to_string(i), offset, size, n);
    }
  }
  return "";
}

std::string pe_library_problem(const library_bytes &file) {
  const uint64_t n = file.size;
  unsigned char dos[64];
  if (n < 2 || !file.read(0, 2, dos) || dos[0] != 'M' || dos[1] != 'Z')
    return n < 2 ? "not a library: " + bytes_text(n) : "not a Windows DLL (no MZ header)";
  if (n < 64 || !file.read(0, 64, dos))
    return "truncated: " + bytes_text(n) + ", shorter than its DOS header";
  // This may be any 32-bit value in a corrupt file; the offsets built on it are summed in 64 bits
  // and cannot wrap.
  const uint64_t pe = field(dos + 0x3c, 4);
  unsigned char coff[24];
  if (!inside(pe, 24, n)) return past_the_end("its PE header", pe, 24, n);
  if (!file.read(pe, 24, coff) || memcmp(coff, "PE\0\0", 4) != 0)
    return "not a PE image (no PE signature)";
  const uint64_t sections = field(coff + 6, 2), symbols_at = field(coff + 12, 4),
                 symbols = field(coff + 16, 4), optional_size = field(coff + 20, 2);
  const uint64_t optional_at = pe + 24;
  // The 64 bytes read below must all belong to the optional header, since the last field used lies
  // at bytes 60 to 63.
  if (optional_size < 64) return "corrupt: an optional header of " + bytes_text(optional_size);
  if (!inside(optional_at, optional_size, n))
    return past_the_end("its optional header", optional_at, optional_size, n);
  unsigned char optional[64];
  if (!file.read(optional_at, 64, optional)) return "unreadable optional header";
  const uint64_t magic = field(optional, 2);
  if (magic == 0x10b) return "a 32-bit DLL; this host loads 64-bit ones";
  if (magic != 0x20b) return "corrupt: optional header magic " + std::to_string(magic);
  const uint64_t headers_size = field(optional + 60, 4);
  if (!inside(0, headers_size, n)) return past_the_end("its headers", 0, headers_size, n);
  const uint64_t table_at = optional_at + optional_size;
  if (!inside(table_at, sections * 40, n))
    return past_the_end("its section table", table_at, sections * 40, n);
  for (uint64_t i = 0; i < sections; ++i) {
    unsigned char s[40];
    if (!file.read(table_at + i * 40, 40, s)) return "unreadable section " + std::to_string(i);
    const uint64_t raw_size = field(s + 16, 4), raw_at = field(s + 20, 4);
    if (raw_size != 0 && !inside(raw_at, raw_size, n)) {
      // A name of 8 characters fills its field without a terminator, so the ninth byte stays zero
      // to end it. The bytes come from the file, hence printable before they reach a message.
      char name[9] = {};
      memcpy(name, s, 8);
      return past_the_end("section " + std::to_string(i) + " (" + base::printable(name) + ")",
                          raw_at, raw_size, n);
    }
  }
  if (symbols_at != 0) {
    // The symbol table and the string table after it end the file.
    const uint64_t strings_at = symbols_at + symbols * 18;
    unsigned char length[4];
    // The extra 4 bytes are the string table's length field, and the length counts from that field
    // itself. Example: 10 symbols at 1000 end at 1180, so 1184 bytes are needed to read the
    // length; a length of 50 then needs 1230.
    if (!inside(symbols_at, symbols * 18 + 4, n) || !file.read(strings_at, 4, length))
      return past_the_end("its symbol table", symbols_at, symbols * 18 + 4, n);
    if (!inside(strings_at, field(length, 4), n))
      return past_the_end("its string table", strings_at, field(length, 4), n);
  }
  return "";
}

void check_library_file(const std::string &path) {
  const auto fail = [&](const std::string &why) {
    throw base::error("cannot load module '" + path + "': " + why);
  };
#ifdef _WIN32
  const std::wstring wide = base::wide_from_utf8(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    fail("it is a directory");
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;  // the loader says why in its own words
  // Since fail throws, a destructor closes the handle on that way out as well as on a plain
  // return.
  struct closer {
    HANDLE h;
    ~closer() { CloseHandle(h); }
  } closing{h};
  if (GetFileType(h) != FILE_TYPE_DISK) fail("it is a device or a pipe, not a library file");
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) return;
  library_bytes bytes;
  bytes.size = static_cast<uint64_t>(size.QuadPart);
  bytes.read = [h](uint64_t offset, size_t count, void *out) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    // ReadFile also succeeds with fewer bytes at the end of the file, so the count is compared
    // too.
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
           ReadFile(h, out, static_cast<DWORD>(count), &got, nullptr) && got == count;
  };
  const std::string problem = pe_library_problem(bytes);
#else
  // Not blocking on a FIFO: it is refused below, never read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A path that does not exist is left to the loader; other errors, such as denied permission,
    // are reported here.
    if (errno == ENOENT || errno == ENOTDIR) return;  // the loader says why in its own words
    fail(strerror(errno));
  }
  struct closer {
    int fd;
    ~closer() { close(fd); }
  } closing{fd};
  struct stat status;
  if (fstat(fd, &status) != 0) fail(strerror(errno));
  if (S_ISDIR(status.st_mode)) fail("it is a directory");
  if (S_ISFIFO(status.st_mode)) fail("it is a FIFO, not a library file");
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
    fail("it is a device, not a library file");
  if (!S_ISREG(status.st_mode)) fail("it is not a regular file");
  library_bytes bytes;
  bytes.size = static_cast<uint64_t>(status.st_size);
  bytes.read = [fd](uint64_t offset, size_t count, void *out) {
    unsigned char *to = static_cast<unsigned char *>(out);
    // pread may deliver less than asked: if 64 bytes are wanted and 40 arrive, the next round asks
    // for 24 at offset + 40. An interrupted call is repeated, and 0, the end of the file, counts
    // as failure.
    while (count > 0) {
      const ssize_t got = pread(fd, to, count, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      to += got, offset += static_cast<uint64_t>(got), count -= static_cast<size_t>(got);
    }
    return true;
  };
  const std::string problem = elf_library_problem(bytes);
#endif
  if (!problem.empty()) fail(problem);
}

}  // namespace refhost
