/*
 * Starts programs with fork and exec, wires up their standard streams and reports how they ended.
 * In start() the child applies limits, descriptor closes, redirections and environment before
 * exec, while the parent records the pid and its end of the output pipe. pid_ stays positive until
 * poll() or wait() reaps the child and sets it to -1, which kill() and the destructor rely on.
 * run_to_end() chains start and wait.
 */
#include "tools/launcher/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace launcher {

namespace {

// code is the exit status when exited is set, otherwise the signal number: exit(3) gives exited
// with 3, SIGKILL gives 9 without it.
ExitStatus decode(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.exited = true;
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.code = WTERMSIG(status);
  }
  return s;
}

// In the child, between fork and exec: only calls that are safe there.
void redirect(int fd, const std::string& path, int flags) {
  if (path.empty()) return;
  int f = ::open(path.c_str(), flags, 0666);
  if (f < 0) _exit(126);
  // open() returns fd itself if that was the lowest free number; closing it then would undo the
  // redirection.
  if (f != fd) {
    dup2(f, fd);
    ::close(f);
  }
}

}  // namespace

std::string ExitStatus::describe() const {
  if (exited) return "exit status " + std::to_string(code);
  return std::string("killed by ") + strsignal(code);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) wait();
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

bool ChildProcess::start(const ChildCommand& command, std::string* err) {
  if (command.argv.empty()) {
    *err = "no program to start";
    return false;
  }
  int out[2] = {-1, -1};
  if (command.stdout_pipe && pipe(out) != 0) {
    *err = std::string("cannot make a pipe: ") + strerror(errno);
    return false;
  }
  // Everything the child needs is built before the fork.
  std::vector<char*> argv;
  for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Text still buffered here goes out first, so it precedes what the child writes to the same
  // place.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    *err = std::string("cannot start ") + command.argv[0] + ": " + strerror(errno);
    if (out[0] >= 0) {
      ::close(out[0]);
      ::close(out[1]);
    }
    return false;
  }
  if (pid == 0) {
    if (command.own_process_group) setpgid(0, 0);
    if (command.max_file_bytes >= 0) {
      rlimit lim{static_cast<rlim_t>(command.max_file_bytes), static_cast<rlim_t>(command.max_file_bytes)};
      setrlimit(RLIMIT_FSIZE, &lim);
      signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing the process
    }
    for (int fd : command.close_in_child) ::close(fd);
    redirect(STDIN_FILENO, command.stdin_path, O_RDONLY);
    if (command.stdout_pipe) {
      ::close(out[0]);
      dup2(out[1], STDOUT_FILENO);
      ::close(out[1]);
    } else {
      redirect(STDOUT_FILENO, command.stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
    }
    redirect(STDERR_FILENO, command.stderr_path, O_WRONLY | O_CREAT | O_TRUNC);
    for (const auto& [k, v] : command.env) setenv(k.c_str(), v.c_str(), 1);
    // execv returns only on failure; 127 reports that to run_to_end(), while 126 means a
    // redirection could not be opened.
    execv(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;
  own_group_ = command.own_process_group;
  if (own_group_) setpgid(pid, pid);  // either side may come first
  if (command.stdout_pipe) {
    ::close(out[1]);
    stdout_fd_ = out[0];
  }
  return true;
}

bool ChildProcess::poll(ExitStatus* status) {
  // With no child left to reap, the caller's status is not written.
  if (pid_ <= 0) return true;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r != pid_) return false;
  pid_ = -1;
  *status = decode(st);
  return true;
}

void ChildProcess::kill(int signal) {
  // A negative pid signals the whole group. The guard also keeps a signal from reaching a pid
  // reused after reaping.
  if (pid_ > 0) ::kill(own_group_ ? -pid_ : pid_, signal);
}

ExitStatus ChildProcess::wait() {
  if (pid_ <= 0) return ExitStatus{};
  int st = 0;
  while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return decode(st);
}

ExitStatus run_to_end(const ChildCommand& command, std::string* err) {
  ChildProcess child;
  if (!child.start(command, err)) return ExitStatus{};
  ExitStatus s = child.wait();
  if (s.exited && s.code == 127) *err = "cannot run " + command.argv[0];
  return s;
}

std::string program_beside_me(const std::string& name) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return name;
  // readlink adds no terminator, hence the byte held back above.
  buf[n] = 0;
  std::string self = buf;
  // From /opt/a/runner this keeps /opt/a/ and appends name.
  return self.substr(0, self.rfind('/') + 1) + name;
}

}  // namespace launcher
