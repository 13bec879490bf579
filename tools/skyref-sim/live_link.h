// What the two live boards (the terminal's and the browser's) do alike with
// their board process: the scenario each power-up starts from, the trace read
// from its pipe, and the board's own complaints read from its error file.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/trace_reader.h"
#include "tools/launcher/board_process.h"
#include "tools/skyref-sim/power_timeline.h"

namespace skyref {

// How long the long-press key (Enter) holds the button. The firmware times a
// press from its first look at the button, which can come up to about 200 ms
// late while it reads a GGA line and redraws the monitor; it must then still
// see more than 1000 ms after its 50 ms debounce.
constexpr int kLongPressKeyMs = 1500;

// The scenario the next power-up starts from: the user's set-up and events (its
// `end` has no say here; "" for none) and every key pressed so far, with its time.
bool compose_live_scenario(const std::string& scenario, const std::string& history, const std::string& out,
                           std::string* err);

// Reads what the trace pipe holds now (without blocking) and hands over each
// whole line's event; a part line waits in *pending for the rest.
void read_trace_pipe(int fd, std::string* pending, const std::function<void(const sim::TraceEvent&)>& fn);

// The board's standard error, kept in a file: the lines it has added since the
// last look, without the "skyref board: " before them and made printable.
class BoardErrors {
 public:
  void use(const std::string& path) { path_ = path; read_ = 0; }
  const std::string& path() const { return path_; }
  void restart() { read_ = 0; }  // each power-up's board starts the file afresh
  std::vector<std::string> new_lines();

 private:
  std::string path_;
  size_t read_ = 0;
};

// What both live boards hand a power-up's board: the composed scenario, the
// user's flash file, display library and receiver port, the start, and the end
// at the scenario's next power-off; the trace of `trace_kinds`.
struct LiveBoardSetUp {
  std::string scenario_path, flash, gfx_library, gps_port;
  bool first_power_up = false;
  sim::Nanos from = 0;
};
sim::BoardConfig live_board_config(const LiveBoardSetUp& s, const std::vector<PowerChange>& power,
                                   const char* trace_kinds);

// One power-up's board process for a live board: `cfg` as the session filled it
// in, paced at `speed`, the keys applied kept in `history`, control and trace on
// pipes (the trace read without blocking), the board's standard error in
// `errors`' file. Null, with *err, when it cannot start.
std::unique_ptr<launcher::BoardProcess> start_live_board(const sim::BoardConfig& cfg, double speed,
                                                         const std::string& history, const std::string& work,
                                                         BoardErrors* errors, std::string* err);

// A scenario line to the board's control pipe (nothing when there is no board).
void send_live_line(launcher::BoardProcess* board, const std::string& line);

}  // namespace skyref
