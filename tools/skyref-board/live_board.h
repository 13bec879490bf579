// The board process of the interactive simulator: its clock kept in step with
// the wall clock, and scenario lines fed in live by the terminal.
#pragma once
#include <chrono>
#include <string>

#include "sim/board.h"
#include "sim/board_config_file.h"

namespace skyref {

class GpsPort;

class LiveBoard {
 public:
  LiveBoard(sim::Board& board, const sim::RunnerLink& link);
  // Called before each advance of the board's clock.
  void pace(sim::Nanos target);
  // A real receiver in place of the model: read while the board waits, its
  // bytes put on the wire at the moment they came.
  void attach_port(GpsPort* port);
  // Where the wall clock stands now on the board's timeline.
  sim::Nanos wall_now() const;

 private:
  void read_control();
  void apply_line(const std::string& line);

  sim::Board& board_;
  std::string history_path_;
  double speed_;
  int fd_;
  std::chrono::steady_clock::time_point wall_start_;
  sim::Nanos virtual_start_;
  sim::Nanos check_every_;  // virtual time between two looks at the keys and the wall clock
  sim::Nanos next_check_ = 0;
  std::string pending_;
  bool closed_ = false;
  GpsPort* port_ = nullptr;
};

}  // namespace skyref
