/*
 * Runs the board program once as a child process and collects how it ended. start() makes the
 * requested pipes, writes the configuration naming the board's descriptors and result path, then
 * launches the program and keeps the runner's pipe ends. The caller polls ended() or goes straight
 * to finish(), which weighs the result file against the exit status.
 */
#include "tools/launcher/board_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace launcher {

namespace {

bool make_pipe(int fds[2], std::string* err) {
  if (pipe(fds) == 0) return true;
  *err = std::string("cannot make a pipe: ") + strerror(errno);
  return false;
}

// Resetting to -1 makes a second close harmless; a stale number could by then belong to another
// open file.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string BoardProcess::program() { return program_beside_me("skyref-board"); }

BoardProcess::~BoardProcess() {
  // The pipes close before the wait, so a board that ends when its control pipe closes can do so
  // and let the wait return.
  close_ours();
  if (child_.running()) child_.wait();
}

void BoardProcess::close_ours() {
  close_fd(progress_);
  close_fd(control_);
  close_fd(trace_);
}

void BoardProcess::close_control() { close_fd(control_); }

bool BoardProcess::start(const sim::BoardConfig& cfg, sim::RunnerLink link, const std::string& work,
                         BoardPipes pipes, std::string* err) {
  int progress[2] = {-1, -1}, control[2] = {-1, -1}, trace[2] = {-1, -1};
  auto drop_all = [&] {
    for (int* p : {progress, control, trace}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  // Pairs not asked for stay at -1, which the later closes and the close_in_child loop skip.
  if ((pipes.progress && !make_pipe(progress, err)) || (pipes.control && !make_pipe(control, err)) ||
      (pipes.trace && !make_pipe(trace, err))) {
    drop_all();
    return false;
  }
  // The board's ends by number; ours must not stay open in the board, or it
  // would never see the control pipe close nor the runner see the others end.
  link.progress_fd = progress[1];
  link.control_fd = control[0];
  link.trace_fd = trace[1];
  result_path_ = work + "/result";
  link.result_path = result_path_;
  ::unlink(result_path_.c_str());  // an earlier power-up's result is not this one's
  const std::string config = work + "/board.conf";
  if (!sim::write_board_config(config, cfg, link, err)) {
    drop_all();
    return false;
  }
  ChildCommand command;
  command.argv = {program()};
  command.env = {{"SKYREF_BOARD_CONFIG", config}};
  command.stdin_path = "/dev/null";  // the keys are the runner's, not the board's
  command.stderr_path = pipes.stderr_path;
  for (int fd : {progress[0], control[1], trace[0]}) {
    if (fd >= 0) command.close_in_child.push_back(fd);
  }
  if (!child_.start(command, err)) {
    drop_all();
    return false;
  }
  // While the runner held these copies, reading progress or trace would not reach end of file
  // after the board exits.
  close_fd(progress[1]);
  close_fd(control[0]);
  close_fd(trace[1]);
  progress_ = progress[0];
  control_ = control[1];
  trace_ = trace[0];
  ended_ = false;
  return true;
}

bool BoardProcess::ended() {
  // Once the child is reaped, poll() returns true without writing a status, so ended_ protects the
  // one already stored.
  if (!ended_ && child_.poll(&status_)) ended_ = true;
  return ended_;
}

bool BoardProcess::finish(sim::RunResult* result, std::string* err) {
  if (!ended_) {
    status_ = child_.wait();
    ended_ = true;
  }
  close_ours();
  std::string why;
  bool have = access(result_path_.c_str(), F_OK) == 0 && sim::read_run_result(result_path_, result, &why);
  // The board's own error outranks its exit status; a zero exit without a readable result still
  // fails below.
  if (have && !result->error.empty()) {
    *err = result->error;
    return false;
  }
  if (!status_.ok()) {
    *err = status_.exited && status_.code == 127 ? "cannot run the board program " + program()
                                                  : "the board process failed (" + status_.describe() + ")";
    return false;
  }
  if (!have) {
    *err = "the board left no result" + (why.empty() ? std::string() : ": " + why);
    return false;
  }
  return true;
}

}  // namespace launcher
