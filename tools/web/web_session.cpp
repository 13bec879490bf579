/*
 * Runs the board for the browser pages, one process per power-up, until told to stop. The loop in
 * run() takes keys from the Hub, sends them to the board as text lines, feeds the board's trace
 * into one BoardView and publishes that view back to the Hub. When a process ends, the loop works
 * out when the power returns, serves the pages meanwhile, and starts the next process at that
 * board time. Everything here runs on the caller's thread, so the Session's own fields need no
 * lock; only the Hub and the stop flag are shared.
 */
#include "tools/web/web_session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "sim/board_config_file.h"
#include "sim/scenario.h"
#include "sim/trace_reader.h"
#include "tools/launcher/board_process.h"
#include "tools/skyref-sim/board_view.h"
#include "tools/skyref-sim/live_link.h"
#include "tools/skyref-sim/power_timeline.h"

namespace web {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The editor follows a detent every 150 ms of board time; faster, and the
// firmware misses some.
constexpr double kDetentPaceMs = 150;

// Two digits a byte, high half first, so 0xa5 becomes "a5" and the 1024 bytes become 2048
// characters.
std::string hex(const std::array<uint8_t, 1024>& ram) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(2048);
  for (uint8_t b : ram) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// A missing reading goes out as null, so that a page can tell it from a real 0.
json optional_number(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

// Holds references to the options, the hub and the stop flag, which must outlive it. The view, the
// key state and the power-up count carry over from one board process to the next; board_ is null
// while the power is off.
class Session {
 public:
  Session(const SessionOptions& o, Hub& hub, const std::atomic<bool>& stop) : o_(o), hub_(hub), stop_(stop) {}
  int run();

 private:
  bool start_board(sim::Nanos from, bool first, std::string* err);
  void send(const std::string& line);
  void pump_trace();
  void handle_keys();
  void turn_knob();
  void publish(bool force);
  // Serves the pages (keys refused, the state kept current) while the board is
  // off, until `until` or a stop; false on a stop.
  bool wait_off(Clock::time_point until);

  const SessionOptions& o_;
  Hub& hub_;
  const std::atomic<bool>& stop_;
  skyref::BoardView view_;
  std::string history_, scenario_;
  std::unique_ptr<launcher::BoardProcess> board_;
  std::string trace_buf_;
  skyref::BoardErrors board_errors_;
  std::string last_board_error_;
  std::vector<skyref::PowerChange> scenario_power_;
  // cycling_ is set from a power key until the next start and tells run() why the board ended.
  // held_off_ is set only while nothing but a power key will bring the board back.
  bool cycling_ = false, gps_silent_ = false, held_off_ = false;
  std::deque<int> detents_;
  // Where this power-up started, in board and wall time: the board's time now,
  // as the wall clock has it, between two trace events.
  sim::Nanos started_from_ = 0;
  int power_ups_ = 0;  // so that a page can tell a power cycle shorter than its look
  Clock::time_point started_at_{};
  Clock::time_point next_detent_{};
  // No real count has this value, so the first publish sends a frame even when none has been seen.
  uint64_t published_frames_ = ~0ull;
  std::string published_state_;
};

// Starts one power-up at board time `from`, in nanoseconds. The scenario is composed again each
// time. The clock pair and the count change only on success; on failure *err has the reason and
// run() gives up.
bool Session::start_board(sim::Nanos from, bool first, std::string* err) {
  if (!skyref::compose_live_scenario(o_.scenario, history_, scenario_, err)) return false;
  const sim::BoardConfig cfg =
      skyref::live_board_config({scenario_, o_.flash, o_.gfx_library, o_.gps_port, first, from}, scenario_power_,
                                "power,led,frame,clk0,divider,uart,probe");
  // The board's complaints reach the pages as notes.
  board_ = skyref::start_live_board(cfg, o_.speed, history_, o_.work, &board_errors_, err);
  if (!board_) return false;
  started_from_ = from;
  started_at_ = Clock::now();
  ++power_ups_;
  return true;
}

void Session::send(const std::string& line) { skyref::send_live_line(board_.get(), line); }

// Reads what the trace holds now and feeds it to the view event by event. Each new frame is
// offered to the recording here, not in publish(), which runs about every 33 ms and would miss
// frames that follow each other faster.
void Session::pump_trace() {
  skyref::read_trace_pipe(board_->trace(), &trace_buf_, [this](const sim::TraceEvent& e) {
    uint64_t frames = view_.frames_seen;
    view_.feed(e);
    // feed() moves the counter only when the event completed a frame, so comparing before and
    // after finds it without knowing the event kinds.
    if (view_.frames_seen != frames) {
      RecordedFrame f;
      f.t_us = view_.last_t_us;
      f.picture.ram = view_.panel;
      f.picture.on = view_.panel_on;
      f.picture.inverted = view_.panel_inverted;
      hub_.record(f);
    }
    if (e.ev == "probe" && view_.probe) {
      const auto& p = *view_.probe;
      json j = {{"t", p.t_us / 1e6},
                {"vc", optional_number(p.vc)},
                {"temp_c", optional_number(p.temp_c)},
                {"sats", view_.sats < 0 ? json(nullptr) : json(view_.sats)},
                {"clk0_ppb", optional_number(p.clk0_ppb)},
                {"ref_ppb", optional_number(p.ref_ppb)}};
      hub_.publish_probe(j.dump());
    }
  });
  // What the board says on its standard error (a save that failed, a key it
  // refused) reaches every page at once, and the last of it stays in the state.
  for (std::string& line : board_errors_.new_lines()) {
    hub_.publish_note(line);
    fprintf(stderr, "skyref-sim web: the board says: %s\n", line.c_str());
    last_board_error_ = line;
  }
}

// Empties the hub's queue in one go. Detents are only queued here, because turn_knob() has to pace
// them; the other keys go to the board at once.
void Session::handle_keys() {
  for (const Key& k : hub_.take_keys()) {
    switch (k.kind) {
      case Key::Kind::kKnob:
        if (static_cast<int>(detents_.size()) >= kMaxPendingDetents) {
          hub_.publish_note("the knob is " + std::to_string(kMaxPendingDetents) +
                            " detents ahead of the board: that notch was dropped");
        } else {
          detents_.push_back(k.value);
        }
        break;
      case Key::Kind::kPress:
        send("button hold " + std::to_string(k.value) + "ms");
        break;
      case Key::Kind::kSats:
        send("gps sats " + std::to_string(k.value));
        break;
      case Key::Kind::kGps:
        gps_silent_ = k.value == 0;
        send(gps_silent_ ? "gps silent" : "gps resume");
        break;
      case Key::Kind::kLog:
        send("gps log " + k.path);
        break;
      case Key::Kind::kPowerCycle:
        // A second power key while the first is still under way does nothing. The waiting detents
        // are dropped, or they would be turned after the next power-up.
        if (!cycling_) {
          send("power off");
          cycling_ = true;
          detents_.clear();
        }
        break;
    }
  }
}

void Session::turn_knob() {
  // At most one detent per call. next_detent_ starts at the clock's epoch, so the first one need
  // not wait.
  if (detents_.empty() || Clock::now() < next_detent_) return;
  send(detents_.front() > 0 ? "knob cw 1" : "knob ccw 1");
  detents_.pop_front();
  // The pace is in board time and the wait in wall time: 150 ms at speed 1, 15 ms at speed 10.
  next_detent_ = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(kDetentPaceMs * 1000 / o_.speed));
}

// Sends the frame and the state, each only if it changed, unless forced. The frame is judged by
// its counter, which spares building the hex string for a picture already sent.
void Session::publish(bool force) {
  if (force || view_.frames_seen != published_frames_) {
    published_frames_ = view_.frames_seen;
    json f = {{"seq", view_.frames_seen}, {"t", view_.last_t_us / 1e6}, {"hex", hex(view_.panel)},
              {"on", view_.panel_on && view_.powered}, {"inverted", view_.panel_inverted}};
    hub_.publish_frame(f.dump());
  }
  // `t` is the time of the last trace event, while `t_now` runs on between events: a start at 12
  // s, 0.5 s of wall time and speed 2 give 13 s. With no board it falls back to `t`.
  json s = {
      {"t", view_.last_t_us / 1e6},
      {"t_now", board_ ? (started_from_ / 1e9 + std::chrono::duration<double>(Clock::now() - started_at_).count() * o_.speed)
                       : view_.last_t_us / 1e6},
      {"powered", view_.powered},
      {"power_ups", power_ups_},
      {"speed", o_.speed},
      {"led_rgb", view_.led_rgb},
      {"led", skyref::led_word(view_.led_rgb)},
      {"fault", view_.fault ? json(skyref::fault_name(*view_.fault)) : json(nullptr)},
      {"clk0", skyref::clk0_readout(view_)},
      {"clk0_hz", view_.clk0_hz ? json(*view_.clk0_hz) : json(nullptr)},
      {"divider", skyref::divider_readout(view_)},
      {"sats", view_.sats < 0 ? json(nullptr) : json(view_.sats)},
      {"fix", view_.fix_quality > 0},
      {"utc", view_.utc},
      {"gps_silent", gps_silent_},
      {"pending_detents", detents_.size()},
      {"fonts", o_.fonts},
      {"board_error", last_board_error_},
      {"recording", hub_.recording()},
  };
  std::string state = s.dump();
  // While the board runs, `t_now` alone makes nearly every state new. With the power off it stands
  // still, and equal states are not sent again.
  if (force || state != published_state_) {
    published_state_ = state;
    hub_.publish_state(state);
  }
}

bool Session::wait_off(Clock::time_point until) {
  while (!stop_ && Clock::now() < until) {
    for (const Key& k : hub_.take_keys()) {
      // Only a board held off for good is woken by the power key, by moving the deadline to now.
      // In a timed wait the power is coming back anyway, so the key is dropped without a note.
      if (k.kind == Key::Kind::kPowerCycle && held_off_) {
        until = Clock::now();
      } else if (k.kind != Key::Kind::kPowerCycle) {
        hub_.publish_note("the power is off: that did nothing");
      }
    }
    publish(false);
    // Also bounds how long a stop can go unnoticed here.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !stop_;
}

int Session::run() {
  history_ = o_.work + "/history.txt";
  board_errors_.use(o_.work + "/board-errors.txt");
  scenario_ = o_.work + "/scenario.txt";
  { std::ofstream(history_).flush(); }
  if (!o_.scenario.empty()) {
    sim::Scenario sc;
    sim::ScenarioError se;
    sim::load_scenario(o_.scenario, &sc, &se);
    scenario_power_ = skyref::power_changes(sc);
  }
  sim::Nanos from = 0;
  bool first = true;
  while (!stop_) {
    std::string err;
    if (!start_board(from, first, &err)) {
      fprintf(stderr, "skyref-sim web: %s\n", err.c_str());
      return 1;
    }
    first = false;
    cycling_ = false;
    bool closing = false;
    auto next_publish = Clock::now();
    for (;;) {
      pollfd p{board_->trace(), POLLIN, 0};
      // Wakes for trace data, or after 10 ms at the latest, so that keys, detents and a stop are
      // served while the board says nothing.
      poll(&p, 1, 10);
      if (stop_ && !closing) {
        // Done once. The loop goes on until the process has ended, so its last events are still
        // read, but no key is sent any more because the control side is closed.
        board_->close_control();  // the board saves the flash and stops
        closing = true;
      }
      if (!closing) {
        handle_keys();
        turn_knob();
      }
      pump_trace();
      if (board_->ended()) {
        // Events may have been written between the read above and the end of the process; this
        // second read collects them.
        pump_trace();
        break;
      }
      // About 30 times a second at most, however fast the frames come.
      if (Clock::now() >= next_publish) {
        publish(false);
        next_publish = Clock::now() + std::chrono::milliseconds(33);
      }
    }
    sim::RunResult result;
    std::string rerr;
    // Runs before the check of stop_, so a board that failed while stopping still makes the
    // session return 1. result.end, the board time at the end, is the base for the next power-up.
    bool finished = board_->finish(&result, &rerr);
    board_.reset();
    if (!finished) {
      fprintf(stderr, "skyref-sim web: the board stopped unexpectedly%s%s\n", rerr.empty() ? "" : ": ",
              rerr.c_str());
      return 1;
    }
    if (stop_) break;
    // The power is off meanwhile: the panel goes dark, as it would.
    view_.powered = false;
    view_.panel_on = false;
    view_.led_rgb = 0;
    // Gives the dark panel a sequence number of its own, since to a page this is a new picture.
    ++view_.frames_seen;
    publish(true);
    sim::Nanos on_at = 0;
    // The next power-up, in board time. After a power key it is 500 ms past the end; otherwise the
    // scenario's next power-on decides.
    if (cycling_) {
      on_at = result.end + 500 * sim::kNsPerMs;
    } else if (!skyref::next_power_on(scenario_power_, result.end, sim::kForever, &on_at)) {
      // The scenario switched the power off for good: off until a power cycle.
      held_off_ = true;
      // Ends only on a power key or a stop. However long that takes on the wall clock, board time
      // goes on just 500 ms after the end.
      if (!wait_off(Clock::time_point::max())) break;
      held_off_ = false;
      on_at = result.end + 500 * sim::kNsPerMs;
      if (!wait_off(Clock::now())) break;
    }
    // Board time off, turned into wall time: 500 ms at speed 2 is a wait of 0.25 s.
    auto wall_off = std::chrono::duration<double>((on_at - result.end) / 1e9 / o_.speed);
    if (!wait_off(Clock::now() + std::chrono::duration_cast<Clock::duration>(wall_off))) break;
    // The next process takes over at this time, so board time keeps rising across power-ups.
    from = on_at;
  }
  return 0;
}

}  // namespace

int run_session(const SessionOptions& o, Hub& hub, const std::atomic<bool>& stop) {
  Session s(o, hub, stop);
  return s.run();
}

}  // namespace web
