// A child process that reads a FIFO to its end and keeps what came through.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace files_test {

// Forks a reader of `fifo` that copies everything it reads into `received`
// and exits 0, or 1 when it could not open either. Only async-signal-safe
// calls in the child; it is gone after ten seconds if no writer comes (a
// writer that replaced the FIFO). Returns the child's pid, or -1.
inline pid_t fork_fifo_reader(const std::string &fifo, const std::string &received) {
  const pid_t reader = fork();
  if (reader != 0) return reader;
  alarm(10);
  const int in = open(fifo.c_str(), O_RDONLY);
  const int copy = open(received.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char buffer[4096];
  ssize_t n;
  while (in >= 0 && copy >= 0 && (n = read(in, buffer, sizeof buffer)) > 0)
    if (write(copy, buffer, static_cast<size_t>(n)) != n) _exit(1);
  _exit(in >= 0 && copy >= 0 ? 0 : 1);
}

}  // namespace files_test
