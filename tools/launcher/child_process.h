// Starting a program of ours and waiting for it: the one place that forks.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace launcher {

// How a child ended.
struct ExitStatus {
  bool exited = false;  // by exit(); else by a signal
  int code = -1;        // exit code, or the signal's number
  bool ok() const { return exited && code == 0; }
  // As a shell reports it: the exit code, or 128 + the signal.
  int shell_code() const { return exited ? code : 128 + code; }
  // "exit status 3", "killed by Segmentation fault".
  std::string describe() const;
};

struct ChildCommand {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::pair<std::string, std::string>> env;  // set in the child only
  std::string stdin_path;   // "" = inherited
  std::string stdout_path;  // "" = inherited (unless stdout_pipe)
  std::string stderr_path;  // "" = inherited
  bool stdout_pipe = false; // read it with ChildProcess::stdout_fd()
  bool own_process_group = false;  // the child and what it starts, to be signalled together
  long long max_file_bytes = -1;   // >= 0: no file written beyond this (a full disk), SIGXFSZ ignored
  std::vector<int> close_in_child;  // our ends of pipes that the child must not hold
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // waits for a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool start(const ChildCommand& command, std::string* err);
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int stdout_fd() const { return stdout_fd_; }
  // The read end of the stdout pipe, now the caller's to close.
  int take_stdout() {
    int fd = stdout_fd_;
    stdout_fd_ = -1;
    return fd;
  }
  // Without blocking: true, with the status, once the child has ended.
  bool poll(ExitStatus* status);
  ExitStatus wait();
  // To the child (and its process group, when it has its own).
  void kill(int signal);

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  bool own_group_ = false;
};

// Runs a program to its end with its output in files; returns how it ended.
ExitStatus run_to_end(const ChildCommand& command, std::string* err);

// Our programs live side by side: `name` in the folder of the running program.
std::string program_beside_me(const std::string& name);

}  // namespace launcher
