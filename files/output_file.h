// Writing an output file that never replaces what is not ours to replace.
//
// Encoders build the whole file in memory; one call then puts the bytes at
// the named path:
// - a symbolic link is followed: the file it names is written (replaced
//   atomically, or created when the link dangles), the link stays;
// - an existing regular file is replaced atomically by a temporary file
//   beside it, renamed over it when complete; its permission bits (and its
//   owner and group where the process may set them) are kept;
// - a new file gets the usual mode under the umask (0666 & ~umask);
// - an existing target that is not a regular file (character or block
//   device, FIFO, socket; NUL or CON on Windows) is written through
//   directly, without a temporary file or a rename;
// - a pipe, socket or device that the process already holds, named through
//   /dev/stdout, /dev/fd/N or /proc/self/fd/N, is written to directly;
// - a directory is an error, and so is a file that the process could not
//   open for writing (another user's, a read-only one): it is not replaced
//   even where the directory would allow it.
// On any error nothing is left in place of a regular file: the target is as
// it was and the temporary file is removed. Errors are one line naming the
// path and the reason.
#pragma once

#include <stddef.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace files {

struct error : std::runtime_error {
  explicit error(const std::string &message) : std::runtime_error(message) {}
};

// Writes size bytes at path as described above. Throws error.
void write_file(const std::string &path, const void *data, size_t size);

// For a program that writes files (not a library inside another one): on
// SIGINT, SIGTERM, SIGHUP and SIGQUIT, the temporaries being written are
// removed and the process then ends by the signal, as it would have; the
// replaced files stay as they were. Signals already ignored stay ignored.
// Nothing on Windows.
void remove_temporaries_on_signals();

// Whether path names the very file, pipe or device that standard output is
// (-o /dev/stdout, say): a summary line then belongs on standard error.
bool names_standard_output(const std::string &path);

// An output named before long work: the constructor checks that the path can
// be written (not empty, not a directory, a temporary file can be made beside
// the real target, a device or FIFO is writable) so that a command fails
// before it renders; write() then puts the bytes there. The check writes
// nothing to the target and leaves no file behind.
class output_file {
 public:
  explicit output_file(std::string path);  // throws error
  const std::string &path() const { return path_; }
  void write(const std::vector<unsigned char> &bytes) const;  // throws error

 private:
  std::string path_;
};

}  // namespace files
