// The live board's session: one board process a power-up, fed the keys and
// read through its trace; the keys (live_keys.cpp) and the screen
// (live_screen.cpp) are apart from the power-ups (live_session.cpp).
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim/time.h"
#include "tools/launcher/board_process.h"
#include "tools/launcher/work_folder.h"
#include "tools/skyref-sim/board_view.h"
#include "tools/skyref-sim/live_link.h"
#include "tools/skyref-sim/power_timeline.h"
#include "tools/skyref-sim/speed_meter.h"
#include "tools/skyref-sim/terminal.h"

namespace skyref {

struct LiveOptions {
  bool large = false;
  bool verbose = false;  // CLK0's register detail beside its plain reason
  bool fresh = false;
  double speed = 1;
  std::string flash, scenario;
  bool temporary_flash = false;  // a demo's own flash, removed at exit
  std::string gfx_library;             // "" = our own fonts
  std::string gps_port;                // a real receiver there, not the model ("" = the model)
  std::string fonts = "ours";          // which are drawn with, in a word or two
  std::vector<std::string> font_problems;
};

class Session {
 public:
  Session(LiveOptions o, Terminal& term) : o_(std::move(o)), term_(term) {}
  int run();

 private:
  bool start_board(sim::Nanos from, bool first, std::string* err);
  void send(const std::string& line);
  void handle(const KeyPress& k);
  void draw();
  void pump_trace();
  void pump_board_errors();

  LiveOptions o_;
  Terminal& term_;
  BoardView view_;
  SpeedMeter speed_;
  launcher::WorkFolder work_;
  std::string history_, scenario_;
  std::unique_ptr<launcher::BoardProcess> board_;
  std::string trace_buf_;
  bool quit_ = false, cycling_ = false, help_ = false, gps_silent_ = false;
  std::string status_;
  bool status_is_error_ = false;
  std::chrono::steady_clock::time_point status_until_;
  BoardErrors board_errors_file_;          // the board's standard error, as it comes
  std::vector<std::string> board_errors_;  // said again once the terminal is back
  std::vector<PowerChange> scenario_power_;
};

}  // namespace skyref
