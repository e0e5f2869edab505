#include "files/output_file.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // GetFinalPathNameByHandleW
#endif
#include <windows.h>

#include "base/file_name.h"
#else
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#endif

namespace files {
namespace {

std::atomic<unsigned> temporary_counter{0};

// Temporaries that exist now, for the signal handler to remove: a slot is
// claimed (1), filled, then armed (2); the handler reads armed slots only.
// Atomics and fixed buffers, so that reading them is async-signal-safe.
#ifndef _WIN32
struct pending_temporary {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
pending_temporary pending[16];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

pending_temporary *arm(const std::string &path) {
  if (path.size() >= PATH_MAX) return nullptr;
  for (pending_temporary &p : pending) {
    int free_slot = 0;
    if (!p.state.compare_exchange_strong(free_slot, 1)) continue;
    memcpy(p.path, path.c_str(), path.size() + 1);
    p.state.store(2);
    return &p;
  }
  return nullptr;  // more writers at once than slots: unguarded
}

void disarm(pending_temporary *p) {
  if (p) p->state.store(0);
}

extern "C" void remove_temporaries_and_end(int signal_number) {
  for (pending_temporary &p : pending)
    if (p.state.load() == 2) unlink(p.path);
  // The default action once the handler returns: the process ends with the
  // signal's own status, as a farm's kill expects.
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal_number, &plain, nullptr);
  raise(signal_number);
}

// Tests stop the process in the middle of its Nth replacement
// (QLB_TEST_STOP_IN_WRITE=N), to signal it while the temporary exists.
std::atomic<long> replacements{0};
void test_stop_point() {
  static const long stop_at = [] {
    const char *text = getenv("QLB_TEST_STOP_IN_WRITE");
    return text ? strtol(text, nullptr, 10) : 0L;
  }();
  if (stop_at > 0 && ++replacements == stop_at) raise(SIGSTOP);
}
#endif

[[noreturn]] void fail(const std::string &shown, const std::string &why) {
  throw error("cannot write " + shown + ": " + why);
}

#ifndef _WIN32

// The directory part of a path (".", "/" or the text before the last
// separator) and its last component.
std::pair<std::string, std::string> split_path(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

// A hidden name beside the target, short enough for any file system even
// when the target's own name is at the limit.
std::string temporary_name(const std::string &directory, const std::string &base) {
  return directory + "/" + "." + base.substr(0, 64) + ".tmp-" + std::to_string(getpid()) + "-" +
         std::to_string(temporary_counter++);
}

// What a path finally names: links followed to their last target.
struct target {
  std::string path;   // the real target
  std::string shown;  // the path as given, and where its links lead, for messages
  bool exists = false;
  struct stat status = {};
  int descriptor = -1;  // an open pipe, socket or device named through /dev/fd: written to
};

[[noreturn]] void fail_errno(const std::string &shown, int code) { fail(shown, strerror(code)); }

// The descriptor that /dev/fd/N, /proc/self/fd/N (or /proc/PID/fd/N of this
// process) names, or -1. Their links lead to "pipe:[...]" and the like for
// what is no file, so they are not followed as links.
int named_descriptor(const std::string &path) {
  const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                  "/proc/" + std::to_string(getpid()) + "/fd/"};
  for (const std::string &prefix : prefixes) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string number = path.substr(prefix.size());
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos)
      return -1;
    return atoi(number.c_str());
  }
  return -1;
}

target resolve(const std::string &path) {
  if (path.empty()) throw error("output path is empty");
  target t;
  t.path = path;
  t.shown = "'" + path + "'";
  // Only the last component matters: directories on the way are followed by
  // the kernel for the temporary file and the rename alike.
  std::vector<std::string> chain;  // the links followed
  for (int links = 0;; ++links) {
    const int fd = named_descriptor(t.path);
    if (fd >= 0) {
      if (fstat(fd, &t.status) != 0) fail_errno(t.shown, errno);
      if (!S_ISREG(t.status.st_mode) && !S_ISDIR(t.status.st_mode)) {
        // A pipe or socket the process already holds (`-o /dev/stdout | cat`,
        // `-o >(wc -c)`): no name on disk to open, its descriptor written.
        t.exists = true;
        t.descriptor = fd;
        return t;
      }
    }
    if (lstat(t.path.c_str(), &t.status) != 0) {
      const int code = errno;
      if (code != ENOENT) fail_errno(t.shown, code);
      // Missing: created here (a missing directory is reported then).
      return t;
    }
    if (!S_ISLNK(t.status.st_mode)) {
      t.exists = true;
      return t;
    }
    // A loop is named by its links as they go round, not by the last one
    // read (which looks like a link to itself).
    for (size_t i = 0; i < chain.size(); ++i)
      if (chain[i] == t.path) {
        std::string round;
        for (size_t j = i; j < chain.size(); ++j) round += "'" + chain[j] + "' -> ";
        fail("'" + path + "'",
             std::string(strerror(ELOOP)) + ": a loop (" + round + "'" + t.path + "')");
      }
    chain.push_back(t.path);
    if (links == 40) fail_errno(t.shown, ELOOP);
    std::string link(static_cast<size_t>(t.status.st_size) + 256, '\0');
    ssize_t n;
    while ((n = readlink(t.path.c_str(), &link[0], link.size())) ==
           static_cast<ssize_t>(link.size()))
      link.resize(link.size() * 2);
    if (n < 0) fail_errno(t.shown, errno);
    link.resize(static_cast<size_t>(n));
    if (link.empty()) fail_errno(t.shown, ENOENT);
    if (link[0] != '/') {
      const size_t slash = t.path.find_last_of('/');
      if (slash != std::string::npos) link = t.path.substr(0, slash + 1) + link;
    }
    t.path = link;
    t.shown = "'" + path + "' (a link to '" + link + "')";
  }
}

// Writes all bytes, through partial writes and interruptions; 0 or errno.
int write_all(int fd, const unsigned char *data, size_t size, bool socket) {
  while (size > 0) {
    const ssize_t n = socket ? send(fd, data, size, MSG_NOSIGNAL) : write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking pipe handed down by the caller: wait until it drains.
        pollfd ready = {fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// A FIFO whose reader went away must give EPIPE, not end the process: SIGPIPE
// blocked in this thread while writing, and the one raised discarded.
class sigpipe_held {
 public:
  sigpipe_held() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~sigpipe_held() {
    const int saved = errno;
    if (!was_pending_) {
      const timespec now = {0, 0};
      while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = saved;
  }
  sigpipe_held(const sigpipe_held &) = delete;
  sigpipe_held &operator=(const sigpipe_held &) = delete;

 private:
  sigset_t pipe_, before_;
  bool was_pending_ = false;
};

// Sockets are connected to; devices and FIFOs opened. The fd or -1 with errno.
int open_through(const target &t) {
  if (!S_ISSOCK(t.status.st_mode)) return open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (t.path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(address.sun_path, t.path.c_str(), t.path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    const int code = errno;
    close(fd);
    errno = code;
    return -1;
  }
  return fd;
}

void write_through(const target &t, const unsigned char *data, size_t size) {
  sigpipe_held held;
  if (t.descriptor >= 0) {
    // What stdio holds for the same descriptor goes first.
    if (t.descriptor == 1) fflush(stdout);
    const int code = write_all(t.descriptor, data, size, S_ISSOCK(t.status.st_mode));
    if (code != 0) fail_errno(t.shown, code);
    return;
  }
  const int fd = open_through(t);
  if (fd < 0) fail_errno(t.shown, errno);
  int code = write_all(fd, data, size, S_ISSOCK(t.status.st_mode));
  if (close(fd) != 0 && code == 0 && errno != EINTR) code = errno;
  if (code != 0) fail_errno(t.shown, code);
}

// A new file beside the real target, open for writing; removed by the
// destructor unless released.
class temporary_file {
 public:
  explicit temporary_file(const target &t) {
    const auto [directory, base] = split_path(t.path);
    // A new file gets the usual mode (and a directory's default ACL) from the
    // kernel; a replacement is private until its mode is set.
    const mode_t mode = t.exists ? 0600 : 0666;
    for (int attempt = 0; fd_ < 0; ++attempt) {
      path_ = temporary_name(directory, base);
      // Armed before it exists: a signal at any point after the open finds it.
      guard_ = arm(path_);
      fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd_ >= 0) break;
      const int code = errno;
      disarm(guard_);
      guard_ = nullptr;
      if (code != EEXIST || attempt == 100) {
        path_.clear();
        fail(t.shown, "cannot create a file in '" + directory + "': " + strerror(code));
      }
    }
  }
  ~temporary_file() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
    disarm(guard_);
  }
  temporary_file(const temporary_file &) = delete;
  temporary_file &operator=(const temporary_file &) = delete;

  int fd() const { return fd_; }
  const std::string &path() const { return path_; }
  // Closes the file; 0 or errno.
  int close_file() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 || errno == EINTR ? 0 : errno;
  }
  void release() { path_.clear(); }

 private:
  std::string path_;
  int fd_ = -1;
  pending_temporary *guard_ = nullptr;
};

// The replaced file's owner, group and permission bits on the new one, as far
// as the process may set them (a file system without modes keeps its own).
void keep_owner_and_mode(const target &t, int fd) {
  const struct stat &old = t.status;
  if (old.st_uid != geteuid() || old.st_gid != getegid()) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0)
      (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  if (fchmod(fd, old.st_mode & 07777) != 0 && errno != EPERM && errno != ENOTSUP)
    fail_errno(t.shown, errno);
}

// A file the process could not open for writing is not its to replace,
// though the directory would let it (cp and oiiotool refuse it alike).
void check_replaceable(const target &t) {
  if (!t.exists || faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) == 0) return;
  if (errno == EACCES || errno == EPERM) fail_errno(t.shown, errno);
}

void replace(const target &t, const unsigned char *data, size_t size) {
  check_replaceable(t);
  temporary_file file(t);
  if (t.exists) keep_owner_and_mode(t, file.fd());
  int code = write_all(file.fd(), data, size, false);
  test_stop_point();
  // On disk before it takes the target's name, so that a crash leaves the
  // old file or the new one, never an empty one.
  if (code == 0 && fsync(file.fd()) != 0 && errno != EINVAL) code = errno;
  const int close_code = file.close_file();
  if (code == 0) code = close_code;
  if (code != 0) fail_errno(t.shown, code);
  if (rename(file.path().c_str(), t.path.c_str()) != 0) fail_errno(t.shown, errno);
  file.release();
}

void check(const std::string &path) {
  const target t = resolve(path);
  if (t.exists && S_ISDIR(t.status.st_mode)) fail(t.shown, "it is a directory");
  if (t.descriptor >= 0) {
    const int flags = fcntl(t.descriptor, F_GETFL);
    if (flags < 0) fail_errno(t.shown, errno);
    if ((flags & O_ACCMODE) == O_RDONLY) fail_errno(t.shown, EBADF);
    return;
  }
  if (t.exists && !S_ISREG(t.status.st_mode)) {
    // Opening a FIFO would wait for its reader: its permission is checked.
    if (faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) fail_errno(t.shown, errno);
    return;
  }
  check_replaceable(t);
  temporary_file probe(t);
}

#else  // _WIN32

std::wstring wide(const std::string &text) { return base::wide_from_utf8(text); }

std::string system_message(DWORD code) {
  char *text = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string message = text ? text : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

[[noreturn]] void fail_code(const std::string &shown, DWORD code) {
  fail(shown, system_message(code));
}

struct handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit handle(HANDLE value) : h(value) {}
  ~handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  handle(const handle &) = delete;
  handle &operator=(const handle &) = delete;
  bool valid() const { return h != INVALID_HANDLE_VALUE; }
};

enum class kind { missing, disk, device };

struct target {
  std::wstring path;  // the real target, links followed
  std::string shown;
  kind what = kind::missing;
};

target resolve(const std::string &path) {
  if (path.empty()) throw error("output path is empty");
  target t;
  t.path = wide(path);
  t.shown = "'" + path + "'";
  const DWORD attributes = GetFileAttributesW(t.path.c_str());
  // NUL, CON and named pipes are no files on disk: written through.
  handle existing(CreateFileW(t.path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!existing.valid()) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      fail(t.shown, "it is a directory");
    return t;
  }
  if (GetFileType(existing.h) != FILE_TYPE_DISK) {
    t.what = kind::device;
    return t;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    fail(t.shown, "it is a directory");
  t.what = kind::disk;
  // The file a link names is the one replaced.
  wchar_t final_path[32768];
  const DWORD n = GetFinalPathNameByHandleW(existing.h, final_path, 32768, FILE_NAME_NORMALIZED);
  if (n > 0 && n < 32768) t.path.assign(final_path, n);
  return t;
}

int write_all(HANDLE h, const unsigned char *data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(h, data, chunk, &written, nullptr)) return static_cast<int>(GetLastError());
    if (written == 0) return ERROR_WRITE_FAULT;
    data += written;
    size -= written;
  }
  return 0;
}

void write_through(const target &t, const unsigned char *data, size_t size) {
  handle out(CreateFileW(t.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) fail_code(t.shown, GetLastError());
  if (const int code = write_all(out.h, data, size)) fail_code(t.shown, static_cast<DWORD>(code));
}

class temporary_file {
 public:
  explicit temporary_file(const target &t) {
    const size_t slash = t.path.find_last_of(L"\\/");
    const std::wstring directory = slash == std::wstring::npos ? L"." : t.path.substr(0, slash);
    const std::wstring base = slash == std::wstring::npos ? t.path : t.path.substr(slash + 1);
    for (int attempt = 0; !file_.valid(); ++attempt) {
      path_ = directory + L"\\." + base.substr(0, 64) + L".tmp-" +
              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(temporary_counter++);
      file_.h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
      if (!file_.valid()) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS || attempt == 100) {
          path_.clear();
          fail(t.shown, "cannot create a file beside it: " + system_message(code));
        }
      }
    }
  }
  ~temporary_file() {
    close_file();
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  temporary_file(const temporary_file &) = delete;
  temporary_file &operator=(const temporary_file &) = delete;

  HANDLE h() const { return file_.h; }
  const std::wstring &path() const { return path_; }
  DWORD close_file() {
    if (!file_.valid()) return 0;
    const BOOL closed = CloseHandle(file_.h);
    file_.h = INVALID_HANDLE_VALUE;
    return closed ? 0 : GetLastError();
  }
  void release() { path_.clear(); }

 private:
  std::wstring path_;
  handle file_{INVALID_HANDLE_VALUE};
};

void replace(const target &t, const unsigned char *data, size_t size) {
  temporary_file file(t);
  DWORD code = static_cast<DWORD>(write_all(file.h(), data, size));
  if (code == 0 && !FlushFileBuffers(file.h())) code = GetLastError();
  const DWORD close_code = file.close_file();
  if (code == 0) code = close_code;
  if (code != 0) fail_code(t.shown, code);
  if (!MoveFileExW(file.path().c_str(), t.path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    fail_code(t.shown, GetLastError());
  file.release();
}

void check(const std::string &path) {
  const target t = resolve(path);
  if (t.what == kind::device) return;
  temporary_file probe(t);
}

#endif

}  // namespace

void write_file(const std::string &path, const void *data, size_t size) {
  const target t = resolve(path);
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
#ifndef _WIN32
  if (t.exists && S_ISDIR(t.status.st_mode)) fail(t.shown, "it is a directory");
  if (t.exists && !S_ISREG(t.status.st_mode))
    write_through(t, bytes, size);
  else
    replace(t, bytes, size);
#else
  if (t.what == kind::device)
    write_through(t, bytes, size);
  else
    replace(t, bytes, size);
#endif
}

void remove_temporaries_on_signals() {
#ifndef _WIN32
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now = {};
    // A signal the caller ignores (nohup) stays ignored.
    if (sigaction(signal_number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction removing = {};
    removing.sa_handler = remove_temporaries_and_end;
    sigfillset(&removing.sa_mask);
    sigaction(signal_number, &removing, nullptr);
  }
#endif
}

bool names_standard_output(const std::string &path) {
#ifndef _WIN32
  struct stat named, out;
  return !path.empty() && fstat(1, &out) == 0 && stat(path.c_str(), &named) == 0 &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino;
#else
  (void)path;
  return false;
#endif
}

output_file::output_file(std::string path) : path_(std::move(path)) { check(path_); }

void output_file::write(const std::vector<unsigned char> &bytes) const {
  write_file(path_, bytes.data(), bytes.size());
}

}  // namespace files
