#include "tools/skyref-sim/live_session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/board_config_file.h"
#include "sim/printable.h"
#include "sim/scenario.h"
#include "sim/trace.h"
#include "sim/trace_reader.h"

namespace skyref {

bool Session::start_board(sim::Nanos from, bool first, std::string* err) {
  if (!compose_live_scenario(o_.scenario, history_, scenario_, err)) return false;
  const sim::BoardConfig cfg = live_board_config({scenario_, o_.flash, o_.gfx_library, o_.gps_port, first, from},
                                                 scenario_power_, "power,led,frame,clk0,divider,uart");
  // The board's complaints go on the status line, not across the screen.
  board_ = start_live_board(cfg, o_.speed, history_, work_.path(), &board_errors_file_, err);
  return board_ != nullptr;
}

void Session::send(const std::string& line) { send_live_line(board_.get(), line); }

void Session::pump_trace() {
  read_trace_pipe(board_->trace(), &trace_buf_, [this](const sim::TraceEvent& e) { view_.feed(e); });
  speed_.see(std::chrono::steady_clock::now(), view_.last_t_us);
}

// What the board says on its standard error (a save that failed, a line it
// refused) goes on the status line at once, in red.
void Session::pump_board_errors() {
  for (std::string& line : board_errors_file_.new_lines()) {
    board_errors_.push_back(line);
    status_ = line;
    status_is_error_ = true;
    status_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  }
}

int Session::run() {
  {
    std::string err;
    if (!work_.make("skyref-live", &err)) {
      term_.close();
      fprintf(stderr, "skyref-sim: %s\n", err.c_str());
      return 1;
    }
  }
  history_ = work_ / "history.txt";
  board_errors_file_.use(work_ / "board-errors.txt");
  scenario_ = work_ / "scenario.txt";
  { std::ofstream(history_).flush(); }
  if (!o_.scenario.empty()) {
    sim::Scenario sc;
    sim::ScenarioError se;
    sim::load_scenario(o_.scenario, &sc, &se);
    scenario_power_ = power_changes(sc);
  }

  if (!o_.font_problems.empty()) {
    // Said on standard error too, but the panel covers that at once.
    status_ = o_.font_problems.front();
    status_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  }

  sim::Nanos from = 0;
  bool first = true;
  int rc = 0;
  while (!quit_) {
    std::string err;
    if (!start_board(from, first, &err)) {
      term_.close();
      fprintf(stderr, "skyref-sim: %s\n", err.c_str());
      rc = 1;
      break;
    }
    first = false;
    cycling_ = false;
    auto next_draw = std::chrono::steady_clock::now();
    for (;;) {
      pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {board_->trace(), POLLIN, 0}};
      poll(p, 2, 15);
      KeyPress k;
      while (term_.read_key(&k)) handle(k);
      if (quit_) board_->close_control();  // the board saves the flash and stops
      pump_trace();
      pump_board_errors();
      if (board_->ended()) {
        pump_trace();
        pump_board_errors();
        break;
      }
      if (std::chrono::steady_clock::now() >= next_draw) {
        draw();
        next_draw = std::chrono::steady_clock::now() + std::chrono::milliseconds(33);
      }
    }
    sim::RunResult result;
    std::string rerr;
    bool finished = board_->finish(&result, &rerr);
    board_.reset();
    if (!finished) {
      // Said once the terminal is back, where it stays to be read.
      term_.close();
      for (const std::string& e : board_errors_) {
        if (rerr.find(e) == std::string::npos) fprintf(stderr, "skyref-sim: %s\n", e.c_str());
      }
      fprintf(stderr, "skyref-sim: the board stopped: %s\n", sim::printable(rerr).c_str());
      return 1;
    }
    if (quit_) break;
    view_.powered = false;
    sim::Nanos on_at = 0;
    if (cycling_) {
      on_at = result.end + 500 * sim::kNsPerMs;
    } else if (!next_power_on(scenario_power_, result.end, sim::kForever, &on_at)) {
      // The scenario switched the power off for good: keep the screen until q.
      draw();
      while (!quit_) {
        KeyPress k;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        while (term_.read_key(&k)) handle(k);
        if (k.key == Key::kChar && k.ch == 'p') on_at = result.end + 500 * sim::kNsPerMs;
        if (on_at) break;
      }
      if (quit_) break;
    }
    // The power is off meanwhile: the screen goes dark, as the panel would.
    view_.panel_on = false;
    view_.led_rgb = 0;
    draw();
    std::this_thread::sleep_for(std::chrono::duration<double>((on_at - result.end) / 1e9 / o_.speed));
    from = on_at;
  }
  return rc;
}

}  // namespace skyref
