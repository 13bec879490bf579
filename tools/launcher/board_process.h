// One power-up of the board in a process of its own (skyref-board): its
// configuration written, the pipes the runner asked for, waiting, the result.
// Every power-up is a fresh process so that the firmware's static
// initialisation runs again against the board as it is at that moment.
#pragma once
#include <string>

#include "sim/board_config_file.h"
#include "tools/launcher/child_process.h"

namespace launcher {

struct BoardPipes {
  bool progress = false;  // the board's virtual time now and then (RunnerLink::progress_fd)
  bool control = false;   // live scenario lines to the board (RunnerLink::control_fd)
  bool trace = false;     // the trace through a pipe (RunnerLink::trace_fd)
  std::string stderr_path;  // the board's standard error appended here ("" = the runner's own)
};

class BoardProcess {
 public:
  BoardProcess() = default;
  ~BoardProcess();
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  // The board program: beside the running one.
  static std::string program();

  // Writes the configuration into `work` (a folder of the runner's, which also
  // gets the result) and starts the board.
  bool start(const sim::BoardConfig& cfg, sim::RunnerLink link, const std::string& work, BoardPipes pipes,
             std::string* err);
  // Our ends of the pipes asked for (-1 otherwise). Closing control() tells
  // the board to end its power-up.
  int progress() const { return progress_; }
  int control() const { return control_; }
  int trace() const { return trace_; }
  void close_control();
  // Without blocking: true once the board has ended.
  bool ended();
  // Waits for the end; the result, or false with the reason the board gave
  // (or how its process ended, when it gave none).
  bool finish(sim::RunResult* result, std::string* err);

 private:
  void close_ours();

  ChildProcess child_;
  std::string result_path_;
  ExitStatus status_;
  bool ended_ = false;
  int progress_ = -1, control_ = -1, trace_ = -1;
};

}  // namespace launcher
