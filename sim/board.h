// The simulated board: one virtual clock, the event queue, the wires and every
// device model, for one power-up of the firmware.
#pragma once
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/diagnostics.h"
#include "sim/die_temperature.h"
#include "sim/event_queue.h"
#include "sim/flash_chip.h"
#include "sim/gfx_library.h"
#include "sim/gpio_bank.h"
#include "sim/hardware_map.h"
#include "sim/i2c_bus.h"
#include "sim/loop_voltage.h"
#include "sim/oscillator.h"
#include "sim/pass_log.h"
#include "sim/push_button.h"
#include "sim/pwm_block.h"
#include "sim/rotary_encoder.h"
#include "sim/scenario.h"
#include "sim/si5351_model.h"
#include "sim/ssd1306_panel.h"
#include "sim/time.h"
#include "sim/trace.h"
#include "sim/uart.h"
#include "sim/vcd_writer.h"
#include "sim/ublox_receiver.h"
#include "sim/ws2812_led.h"

namespace sim {

// What one power-up of the board is: its scenario, its flash, where it lies on
// the scenario's timeline and what it shows. How a runner talks to the board
// process (descriptors, pictures, history) is apart: sim::RunnerLink
// (board_config_file.h).
struct BoardConfig {
  Scenario scenario;
  std::string flash_path;            // the flash image between power-ups ("" = blank, kept in memory)
  bool first_power_up = true;        // the scenario's `eeprom` bytes go into the flash first
  Nanos from = 0;                    // this power-up's moment on the scenario's timeline
  Nanos until = kForever;            // the power-up ends here
  bool until_is_power_off = false;   // record a power-off at `until` (not just the end of the run)
  uint32_t trace_kinds = kAllTraceKinds;
  bool page_push = false;            // the display kit sends only the pages that changed
  bool exact = false;                // the clock never jumps: no fast-forward of quiet polling loops
  std::string gps_port;              // a real receiver on this serial port, not the model ("" = the model)
  std::vector<int> consumed_cuts;    // `flash cut` lines that struck in earlier power-ups
  // The user's display library: its glcdfont.c and Fonts/FreeSans9pt7b.h are
  // drawn with in place of our own fonts ("" = our own).
  std::string gfx_library;
};

// A board that cannot be made as configured (its flash file is damaged, say):
// thrown to whoever makes it, who tells the user.
struct BoardError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What could grow over a long run (skyref-sim run --memory-report).
struct MemoryFigures {
  long strings = 0;  // heap blocks of the host String
  long events = 0;   // the models' events waiting on the board (the scenario's lines left out)
  long uart = 0;     // bytes in the UART's FIFOs and queued for its RX wire
  long gps_tx = 0;   // bytes the receiver has waiting to send
  long trace = 0;    // bytes the trace holds back to merge
};

// A note of the board's memory, closing a stretch of the run: the figures at
// the note, and the fewest and the most seen since the note before.
struct MemoryNote {
  Nanos t = 0;
  bool at_end = false;  // the last note of a power-up, after the firmware's calls are gone
  MemoryFigures now, low, high;
  long scenario_lines = 0;  // scenario lines still to come
};

// Thrown out of whatever the firmware is doing when its time is up, so that a
// run ends even inside a loop that never returns.
struct RunEnded {
  enum class Why { kTimeUp, kPowerCut, kPowerOff, kTraceFailed };
  Why why;
  Nanos t;
  int cut_line;
};

// Keys of the calls that only look (see Board::poll).
namespace poll_key {
constexpr uint32_t kDigitalRead = 0x100;  // | pin
constexpr uint32_t kSerialAvailable = 0x200;
constexpr uint32_t kMillis = 0x300;
constexpr uint32_t kSerialReadEmpty = 0x400;
constexpr uint32_t kWireAvailable = 0x500;
}  // namespace poll_key

class Board {
 public:
  // The board of this process, made on first use: a firmware object constructed
  // during static initialisation already finds it. The program that hosts the
  // firmware says how with set_maker (before any static initialiser of the
  // firmware runs); without one it is the default board.
  static Board& get() { return instance_ ? *instance_ : make(); }
  using Maker = std::unique_ptr<Board> (*)();
  static void set_maker(Maker maker) { maker_ = maker; }
  // Unit tests put a board of their own in place.
  static void install(std::unique_ptr<Board> board);

  // The trace goes to `trace_listener` and to `trace_out` (not owned), if given.
  // Throws BoardError when the flash file cannot be used.
  // With `vcd_out` (not owned) the wires go there too, inside `vcd_window`.
  explicit Board(BoardConfig config, std::function<void(const std::string&)> trace_listener = nullptr,
                 FILE* trace_out = nullptr, FILE* vcd_out = nullptr, VcdWindow vcd_window = {});
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  Nanos now() const { return now_; }
  Nanos power_on_time() const { return power_on_ns_; }
  uint32_t millis() const { return static_cast<uint32_t>(config_.scenario.clock_start + ms_since_on_); }
  uint32_t micros() const;

  // A platform call that changes something costs `cost`.
  void act(Nanos cost) {
    cycle_key_ = kNotWatching;
    quiet_chain_ = false;
    spend(cost);
  }
  // A platform call that only looks. When the firmware has gone once round a
  // polling loop with nothing new to see (the same call has come twice more
  // with no event and no tick of millis() in between), the clock jumps to the
  // next event or the next millisecond, whichever comes first: nothing the
  // firmware could observe changes meanwhile, and long idle runs become cheap.
  // That holds only for a loop whose passes are alike; one that counts its
  // passes would see fewer than it made. The exact mode (config().exact) never
  // jumps, and the release test comparing both modes guards the assumption.
  // The last pass before the jump is logged (sim/pass_log.h): when it is as the
  // one a millisecond before, the jump may go over the milliseconds in which the
  // sketch's comparisons cannot come out otherwise (end_quiet_pass).
  void poll(uint32_t key, Nanos cost) {
    spend(cost);
    if (watch_look(key)) end_quiet_pass();
  }
  // A polling loop of the platform's own whose every pass is the looks `a` and
  // `b`, costing `pass` together, and can see nothing new before the horizon
  // (what it looks at changes only by events). While the watch above is on
  // another kind of call, or in the exact mode, such passes move only the clock,
  // so the whole passes that end before the horizon are counted rather than made:
  // the clock ends where making them would have left it, with the watch as it was.
  // With the watch on the loop's own looks (or on none), the passes before the
  // one that sees the watched look a third time are counted in the same way:
  // they would only move the clock, count the sightings and log the looks.
  void skip_quiet_passes(Nanos pass, uint32_t a, uint32_t b) {
    if (!exact_ && (cycle_key_ == kNotWatching || cycle_key_ == a || cycle_key_ == b)) {
      skip_to_third_sighting(pass, a, b);
      return;
    }
    if (now_ + pass >= horizon_) return;
    now_ += (horizon_ - now_ - 1) / pass * pass;
  }
  // Serial1's timedRead at the top of its loop (an empty read(), at 0.2 us, then
  // a millis(), at 0.1 us, a pass) with nothing to see but ticks, begun when
  // millis() said `start`, waiting `timeout` ms. On a tick with no watch, each two milliseconds of
  // the loop go the same way: the read arms the watch and its third sighting
  // jumps to the next tick, where the millis() arms it and its third sighting
  // jumps to the one after, the time-out looked at all along. So whole pairs
  // of milliseconds that end before the next event, the end of the power-up,
  // the pacer and the time-out are counted rather than made.
  void skip_quiet_read_milliseconds(unsigned long start, unsigned long timeout) {
    if (cycle_key_ != kNotWatching || exact_ || now_ + kNsPerMs != next_tick_) return;
    skip_read_milliseconds(static_cast<uint32_t>(millis() - start), timeout);
  }
  // Serial1's timedRead at the top of its loop's body, with the ring and the
  // FIFO empty and the time-out looked at: makes the passes (an empty read(), a
  // millis(), the time-out) as their calls would make them, watch, log and
  // ticks alike, without the calls, up to the first look that could reach the
  // next event, the end of the power-up or the pacer, and says what the loop
  // makes next with its own calls. A byte a millisecond while a line comes in
  // then costs a few looks' arithmetic, not a dozen calls through the platform.
  enum class TimedReadNext { kRead, kMillis, kTimedOut };
  TimedReadNext timed_read_passes(unsigned long start, unsigned long timeout);
  // The fast-forward one millisecond at a time, as before it learnt to go over
  // several: for comparing the two ways.
  void keep_to_single_milliseconds(bool on) { single_milliseconds_ = on; }
  void spend(Nanos cost) {
    const Nanos t = now_ + cost;  // never back in time: the quick way needs no check
    if (t < horizon_) {
      now_ = t;
      return;
    }
    advance_past_horizon(t);
  }
  void advance_to(Nanos t) {
    // Most advances, a platform call's few nanoseconds, reach no event, no tick
    // of millis(), no end of the power-up and no pacer: only the clock moves.
    if (t < horizon_) {
      if (t > now_) now_ = t;
      return;
    }
    advance_past_horizon(t);
  }
  void schedule(Nanos t, EventQueue::Callback fn) { enqueue(t, std::move(fn), false); }
  Nanos next_event_time() const { return queue_.next_time(); }
  // The first moment at which anything but a tick of millis() happens: the next
  // event, the end of the power-up or the pacer's next call (now or before
  // while unpowered). Up to it, the clock moved by act() or spend() in one step
  // or in several ends alike.
  Nanos next_happening() const { return earlier(quiet_until_, queue_.next_time()); }
  // An event that changes nothing the firmware can look at (only what it reads
  // through calls that change something, an ADC conversion say), and schedules
  // only such events: the chain of alike passes of a waiting loop goes on over
  // it, as over a tick, and on a tick the clock may go over it in one jump.
  void schedule_unseen(Nanos t, EventQueue::Callback fn) { enqueue(t, std::move(fn), true); }
  // The byte on the UART's RX wire lands at `t`: the board calls
  // UartLine::rx_arrival() then, in the order an event scheduled now would run
  // in, but with nothing queued (a byte a millisecond while a line comes in).
  void schedule_rx_arrival(Nanos t) {
    queue_.set_side(t);
    horizon_ = earlier(horizon_, t);
  }
  void cancel_rx_arrival() { queue_.clear_side(); }  // a horizon left below the truth only costs time

  [[noreturn]] void power_cut(int line);
  // Ends the power-up: records the power-off and keeps the flash. False, with
  // the first save that failed (a commit's during the run included).
  bool finish(const RunEnded& how, std::string* err);
  // Called before each advance of the clock (the interactive simulator paces and
  // feeds in keys here); with `every`, only for an advance at least that long
  // after the last one it was called for (a progress report needs no more).
  // A pacer that `only_looks` (a progress report, the memory watch) changes
  // nothing the firmware could see, so the fast-forward goes over the
  // milliseconds it falls due in, calling it once before, as for any one advance;
  // every look between would have seen what that one sees. Only a memory note
  // due stops the fast-forward.
  void set_pacer(std::function<void(Nanos target)> fn, Nanos every = 0, bool only_looks = false);
  // A scenario line that happens now (keys of the interactive simulator).
  void apply_now(const Action& a);

  // Watching the memory over a long run. The String count belongs to the
  // platform, which hands its counter over; track_memory(), called as often as
  // one likes, keeps the fewest and the most of each figure, note_memory()
  // closes a stretch, and finish() closes the last and reports them all.
  // With `note_every`, look_at_memory() also closes a stretch at its first look
  // past each multiple of it on the timeline (the board program looks every
  // millisecond, from its pacer).
  void watch_memory(long (*string_blocks)(), Nanos note_every = 0) {
    string_blocks_ = string_blocks;
    memory_note_every_ = note_every;
    memory_note_due_ = note_every ? (now_ / note_every + 1) * note_every : kForever;
  }
  void look_at_memory() {
    track_memory();
    if (now_ < memory_note_due_) return;
    note_memory();
    memory_note_due_ = (now_ / memory_note_every_ + 1) * memory_note_every_;
  }
  // Looked at every millisecond of a watched run: kept in line, as cheap as the figures.
  void track_memory() {
    if (!string_blocks_) return;
    const MemoryFigures m = memory_now();
    MemoryNote& s = next_note_;
    if (!next_note_started_) {
      s.low = s.high = m;
      next_note_started_ = true;
    }
    keep(m.strings, s.low.strings, s.high.strings);
    keep(m.events, s.low.events, s.high.events);
    keep(m.uart, s.low.uart, s.high.uart);
    keep(m.gps_tx, s.low.gps_tx, s.high.gps_tx);
    keep(m.trace, s.low.trace, s.high.trace);
  }
  void note_memory(bool at_end = false);
  MemoryFigures memory_now() const;
  // The notes so far, the last of them made by note_memory(true) at the end.
  const std::vector<MemoryNote>& memory_notes() const { return memory_notes_; }

  const BoardConfig& config() const { return config_; }
  // The display library's tables this board draws with; null: our own fonts.
  const InstalledFonts* installed_fonts() const { return fonts_.get(); }
  bool powered() const { return powered_; }
  // The flash file could not be written: said on standard error at once, and
  // the board process ends with a failure (a save the user believes made).
  void flash_save_failed(const std::string& err);
  const std::string& flash_save_error() const { return flash_save_error_; }
  // Whether something the user asked for was lost (a save, the trace): the
  // board process then ends with a failure.
  bool failed() const { return !flash_save_error_.empty() || trace_.failed(); }

  Trace& trace() { return trace_; }
  // The wires' writer: null unless the run writes them, so the models only look.
  VcdWriter* vcd() { return vcd_.get(); }
  Diagnostics& diag() { return diag_; }
  GpioBank& gpio() { return gpio_; }
  const GpioBank& gpio() const { return gpio_; }
  UartLine& uart() { return uart_; }
  I2cBus& i2c() { return i2c_; }
  FlashChip& flash() { return flash_; }
  PwmBlock& pwm() { return pwm_; }
  Ws2812Led& led() { return led_; }
  PushButton& button() { return button_; }
  RotaryEncoderKnob& knob() { return knob_; }
  Si5351Model& si5351() { return si5351_; }
  Ssd1306Panel& panel() { return panel_; }
  UbloxReceiver& gps() { return gps_; }
  LoopVoltage& vc() { return vc_; }
  DieTemperature& temp() { return temp_; }
  Oscillator& osc() { return osc_; }

  // Each text the display kit prints: the board keeps the last frequency the
  // panel showed (digits in groups of three, such as 10.000.000), which is what
  // the user set as they read it. 0 until one is shown.
  void note_printed(const uint8_t* s, size_t n);
  uint32_t shown_frequency_hz() const { return shown_frequency_hz_; }
  // What a builder measures at this moment (the `probe` trace event).
  Trace::Probe measure() const;

 private:
  friend class Device;
  friend const std::vector<ScenarioDevice>& scenario_devices();  // its rows name the members
  static Board& make();
  void apply(const Action& a);
  void power_up();
  void probe();
  // The fast path past the horizon: with no event and no end due, only the
  // clock moves (and perhaps a tick of millis()); otherwise the slow path,
  // which calls the pacer, runs the events in time order and ends the power-up.
  void advance_past_horizon(Nanos t);
  void advance_through_events(Nanos t);
  bool pacer_due(Nanos t) const { return pacer_ && powered_ && (pacer_every_ == 0 || t >= pacer_next_); }
  void call_pacer(Nanos t);
  void skip_read_milliseconds(uint32_t elapsed, unsigned long timeout);
  bool quiet_timed_read_look(uint32_t key, Nanos cost, Nanos bound);
  // A pass of looks `a` then `b` at the top of the platform's own loop: the
  // whole passes before the third sighting of the watched one, made at once.
  void skip_to_third_sighting(Nanos pass, uint32_t a, uint32_t /*b*/) {
    // With no watch, a arms it and comes again in the second pass; a watch seen
    // once is seen again in the next pass; the third sighting is then one pass on.
    const Nanos passes = cycle_key_ == kNotWatching ? 2 : cycle_seen_ == 1 ? 1 : 0;
    if (passes == 0 || now_ + passes * pass >= horizon_) return;
    now_ += passes * pass;
    if (cycle_key_ == kNotWatching) cycle_key_ = a;
    cycle_seen_ = 2;
    // No log: the pass to the third sighting is a and b alone, with no sketch
    // code between to compare anything, so its log could never take the jump
    // past the next tick, and the jump goes as it goes without one.
    g_pass_log = nullptr;
  }
  // The watched pass of a waiting loop: logged from the second sighting of its
  // call to the third, where the clock jumps.
  void begin_pass_log() {
    // No room to go further than the next tick (a pacer every millisecond): no
    // log. An event due soon does not stop it: the chain may go on over an
    // event that changes nothing the firmware sees.
    if (!g_sketch_reports_comparisons || quiet_bound() <= next_tick_ + kNsPerMs || single_milliseconds_) {
      g_pass_log = nullptr;
      return;
    }
    PassLog& log = pass_logs_[pass_log_now_];
    log.clear();
    log.look(cycle_key_, cycle_key_ == poll_key::kMillis);
    g_pass_log = &log;
  }
  void end_quiet_pass();
  // The watch's part of a look (poll's, or one Serial1's wait makes without the
  // call): true at the watched call's third sighting, where the clock may jump.
  bool watch_look(uint32_t key) {
    if (key == cycle_key_) {
      // The first call of a kind may belong to what comes before a loop (a start
      // time taken just before it); once it has come round twice more with nothing
      // new, one whole pass of the loop has seen nothing and the next will not either.
      if (++cycle_seen_ < 3) {
        if (cycle_seen_ == 2) begin_pass_log();
        return false;
      }
      return true;
    }
    if (cycle_key_ == kNotWatching) {
      if (!exact_) {
        cycle_key_ = key;
        cycle_seen_ = 1;
      }
    } else if (PassLog* log = g_pass_log) {
      log->look(key, key == poll_key::kMillis);
    }
    return false;
  }
  void enqueue(Nanos t, EventQueue::Callback fn, bool unseen) {
    queue_.push(t, std::move(fn), unseen);
    horizon_ = earlier(horizon_, t);
  }
  // How far a jump over quiet milliseconds may go: the end of the power-up and
  // the pacer's next call, or past a pacer that only looks, to the next memory note.
  Nanos quiet_bound() const {
    return pacer_only_looks_ ? earlier(powered_ ? config_.until : 0, memory_note_due_) : quiet_until_;
  }
  Nanos quiet_pass_target(Nanos target);
  void advance_for_the_pacer(Nanos t);  // past the horizon with only the pacer due
  void run_events_to(Nanos t);  // the full way after the pacer: the events in time order, the end
  void move_quietly_to(Nanos t, Nanos next_event);  // t below next_event and quiet_until_
  void set_horizon(Nanos next_event) { horizon_ = earlier(earlier(quiet_until_, next_tick_), next_event); }
  // The smaller by value: std::min's reference to a temporary costs a poisoned
  // stack slot per call under AddressSanitizer, on the clock's hottest path.
  static Nanos earlier(Nanos a, Nanos b) { return a < b ? a : b; }
  // The millisecond since power-on that `t` lies in, and where the next begins.
  void note_tick(Nanos t) {
    ms_since_on_ = (t - power_on_ns_) / kNsPerMs;
    next_tick_ = power_on_ns_ + (ms_since_on_ + 1) * kNsPerMs;
  }
  // Where the quick way of advance_to ends: the next event, the next tick, the
  // end of the power-up or the pacer's next call (0 while unpowered). Below the
  // truth it only costs time (say after an event threw); above it, never.
  void update_horizon();

  BoardConfig config_;
  std::unique_ptr<InstalledFonts> fonts_;
  Nanos now_ = 0;
  Nanos power_on_ns_ = 0;
  bool powered_ = false;
  bool exact_ = false;  // config_.exact, kept at hand for poll()
  // The kind of looking call whose cycle is being watched (poll_key), or none.
  static constexpr uint32_t kNotWatching = 0;
  uint32_t cycle_key_ = kNotWatching;
  int cycle_seen_ = 0;  // how often cycle_key_ has come since the watch began
  // The watched passes of the last two milliseconds: the one being logged and
  // the one before, of millisecond logged_ms_, which nothing has happened since
  // while quiet_chain_ holds (no change, no event, no pacer, no skipped reads).
  PassLog pass_logs_[2];
  int pass_log_now_ = 0;
  Nanos logged_ms_ = 0;
  bool quiet_chain_ = false;
  bool single_milliseconds_ = false;
  Nanos ms_since_on_ = 0;
  Nanos next_tick_ = kNsPerMs;
  Nanos quiet_until_ = 0;  // the end of the power-up or the pacer's next call
  Nanos horizon_ = 0;
  EventQueue queue_;
  std::function<void(Nanos)> pacer_;
  size_t scenario_pending_ = 0;  // scenario lines on the queue, still to happen
  long (*string_blocks_)() = nullptr;
  Nanos memory_note_every_ = 0;
  Nanos memory_note_due_ = kForever;  // look_at_memory() notes at its first look from here
  static void keep(long v, long& low, long& high) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  MemoryNote next_note_;            // the fewest and the most since the last note
  bool next_note_started_ = false;
  std::vector<MemoryNote> memory_notes_;
  Nanos pacer_every_ = 0;
  bool pacer_only_looks_ = false;
  Nanos pacer_next_ = 0;  // the pacer is called for advances to here or later
  std::string flash_save_error_;  // the first save that failed
  uint32_t shown_frequency_hz_ = 0;
  bool finishing_ = false;        // in finish(): nothing may end the run again

  Trace trace_;
  std::unique_ptr<VcdWriter> vcd_;
  Diagnostics diag_{*this};
  GpioBank gpio_{*this};
  I2cBus i2c_{*this};
  // The device models, in the order they power up (each joins devices_ as it is made).
  std::vector<Device*> devices_;
  Oscillator osc_{*this};  // first: what it feeds asks it from their power-up on
  UartLine uart_{*this};
  FlashChip flash_{*this};
  PwmBlock pwm_{*this};
  Ws2812Led led_{*this};
  PushButton button_{*this};
  RotaryEncoderKnob knob_{*this};
  Si5351Model si5351_{*this};
  Ssd1306Panel panel_{*this};
  UbloxReceiver gps_{*this};
  LoopVoltage vc_{*this};
  DieTemperature temp_{*this};

  static Board* instance_;
  static Maker maker_;
};

}  // namespace sim
