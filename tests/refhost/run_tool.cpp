/*
 * Runs the lensbend binary as a child process and returns its exit status and output in a
 * tool_run. Both runners build an argument vector headed by QLB_LENSBEND, point the child's
 * standard streams at scratch files, wait for it to end and only then read the files back. One
 * spawns with file actions; the other forks, because standard error must be a pseudo-terminal that
 * the parent drains while the child runs.
 */
#include "tests/refhost/run_tool.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace refhost_test {

tool_run run_lensbend(const std::vector<std::string> &args, const std::string &stdin_text,
                      const std::string &stdout_path) {
  scratch_dir io;
  io.write("stdin", stdin_text);
  const std::string in_path = io.file("stdin"), err_path = io.file("stderr");
  const std::string out_path = stdout_path.empty() ? io.file("stdout") : stdout_path;
  std::vector<std::string> argv_text = {QLB_LENSBEND};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // These pointers reach into argv_text, so it must not change or go away before the spawn.
  for (std::string &a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  if (out_path == "-")
    posix_spawn_file_actions_addclose(&actions, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  tool_run run;
  pid_t pid;
  // If the spawn fails, status keeps its initial -1, the same value as for a signal death.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // A given path is never read back: "-" names no file, and reading /dev/full would yield zeros
  // without end.
  if (stdout_path.empty()) run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

tool_run run_lensbend_on_terminal(const std::vector<std::string> &args) {
  scratch_dir io;
  const std::string out_path = io.file("stdout");
  std::vector<std::string> argv_text = {QLB_LENSBEND};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  tool_run run;
  int terminal = -1, child_side = -1;
  if (openpty(&terminal, &child_side, nullptr, nullptr, nullptr) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed setup shows up as status 127.
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(child_side, 2) < 0)
      _exit(127);
    close(terminal);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held this copy open, the read loop would never see the terminal's end.
  close(child_side);
  // Read until the child's side is closed (EIO), so that nothing it wrote
  // to the terminal is lost.
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n > 0) {
      // The terminal's default output processing turns "\n" into "\r\n", and err keeps it so.
      run.err.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(terminal);
  // Waiting comes after draining: a child blocked on a full terminal buffer would never exit.
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(out_path);
  return run;
}

}  // namespace refhost_test
