#include "sim/board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sim/costs.h"
#include "sim/hardware_map.h"
#include "sim/scenario_devices.h"

namespace sim {

Board* Board::instance_ = nullptr;
Board::Maker Board::maker_ = nullptr;

Device::Device(Board& board) : board_(board) { board.devices_.push_back(this); }

Board& Board::make() {
  instance_ = (maker_ ? maker_() : std::make_unique<Board>(BoardConfig{})).release();
  return *instance_;
}

void Board::install(std::unique_ptr<Board> board) {
  delete instance_;
  instance_ = board.release();
}

Board::Board(BoardConfig config, std::function<void(const std::string&)> trace_listener, FILE* trace_out,
             FILE* vcd_out, VcdWindow vcd_window)
    : config_(std::move(config)) {
  if (vcd_out) vcd_ = std::make_unique<VcdWriter>(*this, vcd_window, vcd_out);
  i2c_.attach(i2c_addr::kSi5351, &si5351_);
  i2c_.attach(i2c_addr::kDisplay, &panel_);
  // A real receiver takes the model's place; the board program wires the port.
  uart_.set_peer(config_.gps_port.empty() ? &gps_ : nullptr);
  if (!config_.gps_port.empty()) gps_.set_absent();
  exact_ = config_.exact;
  trace_.set_kinds(config_.trace_kinds);
  if (trace_listener) trace_.set_listener(std::move(trace_listener));
  if (trace_out) trace_.set_stream(trace_out);
  // A trace that can take no more (a full disk) ends the run there, cleanly:
  // the flash is kept and the trace ends on a whole line.
  trace_.set_on_failure([this](const std::string&) {
    if (!finishing_) throw RunEnded{RunEnded::Why::kTraceFailed, now_, 0};
  });
  std::string err;
  if (!config_.flash_path.empty() && !flash_.load(config_.flash_path, &err)) throw BoardError(err);
  if (config_.first_power_up && config_.scenario.eeprom) {
    flash_.preset_eeprom(*config_.scenario.eeprom);
  }
  for (int line : config_.consumed_cuts) flash_.set_cut_consumed(line);
  flash_.keep_in_file(config_.flash_path);
  // The command that started this board has told the user of any file that
  // failed; here the fonts that passed are simply used.
  if (!config_.gfx_library.empty()) fonts_ = load_gfx_library(config_.gfx_library);

  // Replay the timeline up to this power-up with the board unpowered, so that
  // what is physical (the knob, the button, the sky, faults asked for) is as it
  // was left; nothing of it is traced again.
  trace_.set_enabled(false);
  for (const Action& a : config_.scenario.actions) {
    if (!a.timed) {
      apply(a);
    } else {
      const Action* p = &a;
      ++scenario_pending_;
      schedule(a.t, [this, p] {
        --scenario_pending_;
        apply(*p);
      });
    }
  }
  advance_to(config_.from);
  power_up();
}

Board::~Board() {
  if (g_pass_log == &pass_logs_[0] || g_pass_log == &pass_logs_[1]) g_pass_log = nullptr;
}

void Board::power_up() {
  now_ = config_.from;
  power_on_ns_ = config_.from;
  powered_ = true;
  note_tick(now_);
  update_horizon();
  trace_.set_enabled(true);
  trace_.power(now_, true, classic_font_source(fonts_.get()), sans_font_source(fonts_.get()), exact_);
  gpio_.power_on();
  i2c_.power_on();
  for (Device* d : devices_) d->power_on();
  if (vcd_) vcd_->power_on(now_);
  // On ticks of millis(), where the clock stops anyway: the probe changes no timing.
  if (trace_.wants(TraceKind::kProbe)) schedule(now_ + kNsPerSecond, [this] { probe(); });
}

Trace::Probe Board::measure() const {
  Trace::Probe p;
  p.vc_volts = vc_.volts();
  p.die_celsius = temp_.celsius();
  p.ref_hz = osc_.hz();
  p.ref_ppb = osc_.running() ? osc_.error_ppb() : 0;
  const Clk0Output& c = si5351_.clk0();
  if (c.hz && osc_.running()) {
    p.clk0_hz = *c.hz * p.ref_hz / osc_.nominal_hz();
    if (shown_frequency_hz_ > 0) p.clk0_ppb = (*p.clk0_hz / shown_frequency_hz_ - 1) * 1e9;
  }
  return p;
}

void Board::probe() {
  trace_.probe(now_, measure());
  schedule(now_ + kNsPerSecond, [this] { probe(); });
}

void Board::note_printed(const uint8_t* s, size_t n) {
  // 1 to 3 digits, then one or two groups of a dot and three digits.
  if (n < 5 || n > 11 || s[0] < '0' || s[0] > '9') return;
  uint32_t v = 0;
  size_t lead = 0, dots = 0, run = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + static_cast<uint32_t>(s[i] - '0');
      ++run;
      if (dots == 0) ++lead;
    } else if (s[i] == '.' && (dots == 0 ? lead >= 1 && lead <= 3 : run == 3)) {
      ++dots;
      run = 0;
    } else {
      return;
    }
  }
  if (dots >= 1 && dots <= 2 && run == 3) shown_frequency_hz_ = v;
}

void Board::apply(const Action& a) {
  if (a.handler && a.handler->apply) a.handler->apply(*this, a.what);
}

void Board::apply_now(const Action& a) {
  cycle_key_ = kNotWatching;
  quiet_chain_ = false;
  apply(a);
}

uint32_t Board::micros() const {
  uint64_t start_us = uint64_t{config_.scenario.clock_start} * 1000;
  return static_cast<uint32_t>(start_us + (now_ - power_on_ns_) / kNsPerUs);
}

void Board::set_pacer(std::function<void(Nanos target)> fn, Nanos every, bool only_looks) {
  pacer_ = std::move(fn);
  pacer_every_ = every;
  pacer_only_looks_ = only_looks;
  pacer_next_ = 0;
  update_horizon();
}

void Board::update_horizon() {
  Nanos q = powered_ ? config_.until : 0;
  if (pacer_) q = std::min(q, pacer_every_ ? pacer_next_ : 0);
  quiet_until_ = q;
  set_horizon(queue_.next_time());
}

// Below the next event and the end, only the clock and the tick move.
inline void Board::move_quietly_to(Nanos t, Nanos next_event) {
  if (t >= next_tick_) {
    cycle_key_ = kNotWatching;
    if (t < next_tick_ + kNsPerMs) {  // mostly the next tick: no division
      ++ms_since_on_;
      next_tick_ += kNsPerMs;
    } else {
      note_tick(t);
    }
  }
  now_ = t;
  set_horizon(next_event);
}

void Board::advance_past_horizon(Nanos t) {
  if (t < now_) return;
  const Nanos next_event = queue_.next_time();
  if (t < quiet_until_ && t < next_event) {
    // No event and no end (quiet_until_ is 0 while unpowered): at most a tick.
    // Nothing else the horizon is made of has moved.
    move_quietly_to(t, next_event);
    return;
  }
  if (pacer_due(t) && t < config_.until && t < next_event) {
    advance_for_the_pacer(t);
    return;
  }
  advance_through_events(t);
}

[[gnu::noinline]] void Board::advance_for_the_pacer(Nanos t) {
  // Only the pacer is due (a watched or reported run asks it every
  // millisecond): called as the full way calls it, and unless it made
  // something happen by now, what is left of the full way is at most a tick.
  const Nanos before = now_;
  call_pacer(t);
  const Nanos next_event = queue_.next_time();
  if (now_ == before && t < next_event) {
    // quiet_until_ is as call_pacer (or a set_pacer in the pacer) left it.
    move_quietly_to(t, next_event);
    return;
  }
  run_events_to(t);
}

void Board::skip_read_milliseconds(uint32_t elapsed, unsigned long timeout) {
  // The pattern holds while all of a pass fits well inside a millisecond.
  static_assert(3 * cost::kSerialRead + 2 * cost::kMillis < kNsPerMs, "a pass of timedRead within a tick");
  if (!powered_ || elapsed >= timeout) return;
  const Nanos pair = 2 * kNsPerMs;
  const Nanos before = earlier(quiet_until_, queue_.next_time());  // the pairs must end below it
  if (before <= now_ + pair) return;
  Nanos pairs = (before - now_ - 1) / pair;
  // Each pair's millis() values pass the time-out as the last one does.
  const unsigned long left = (timeout - 1 - elapsed) / 2;
  if (static_cast<unsigned long>(pairs) > left) pairs = static_cast<Nanos>(left);
  if (pairs <= 0) return;
  quiet_chain_ = false;
  now_ += pairs * pair;
  note_tick(now_);
  set_horizon(queue_.next_time());
}

Board::TimedReadNext Board::timed_read_passes(unsigned long start, unsigned long timeout) {
  const Nanos read = cost::kSerialRead, look_at_time = cost::kMillis;
  // What the body's skips count first, as before.
  skip_quiet_read_milliseconds(start, timeout);
  skip_quiet_passes(read + look_at_time, poll_key::kSerialReadEmpty, poll_key::kMillis);
  // The exact mode makes its passes by the calls. Any third sighting below is
  // of the read or the millis(), whose second was in timedRead (a second one
  // before it would have had its third at timedRead's first two calls): its
  // log holds only these looks, which compare nothing, and cannot take the
  // jump past the next tick.
  if (exact_) return TimedReadNext::kRead;
  // Nothing runs meanwhile: the next event and the end stay where they are.
  const Nanos bound = earlier(queue_.next_time(), quiet_until_);
  for (;;) {
    if (!quiet_timed_read_look(poll_key::kSerialReadEmpty, read, bound)) return TimedReadNext::kRead;
    if (!quiet_timed_read_look(poll_key::kMillis, look_at_time, bound)) return TimedReadNext::kMillis;
    if (static_cast<uint32_t>(static_cast<unsigned long>(millis()) - start) >= timeout) {
      return TimedReadNext::kTimedOut;
    }
    skip_quiet_read_milliseconds(start, timeout);
    skip_quiet_passes(read + look_at_time, poll_key::kSerialReadEmpty, poll_key::kMillis);
  }
}

// One look of timedRead's pass as poll() makes it, where it can reach nothing
// but a tick: false, with nothing made, where it could reach `bound`.
bool Board::quiet_timed_read_look(uint32_t key, Nanos cost, Nanos bound) {
  const Nanos t = now_ + cost;
  if (t >= bound) return false;
  const bool ticks = t >= next_tick_;
  if (!ticks && key == cycle_key_ && cycle_seen_ == 2) {
    // The third sighting: end_quiet_pass's jump to the next tick, whose log
    // (these looks only) cannot take it further.
    if (next_tick_ >= bound) return false;
    now_ = t;
    g_pass_log = nullptr;
    quiet_chain_ = false;
    move_quietly_to(next_tick_, queue_.next_time());
    cycle_key_ = kNotWatching;
    return true;
  }
  // The spend: below the next event and the end, at most a tick.
  if (ticks) {
    move_quietly_to(t, queue_.next_time());
  } else {
    now_ = t;
  }
  // Never the third sighting: that was taken above, and a tick ends the watch.
  watch_look(key);
  return true;
}

// The third sighting of a watched call: one whole pass has seen nothing new, so
// the clock goes to the next tick or event. When this pass and the one a
// millisecond before are alike but for the millis() values the sketch compared,
// it goes on to the last tick at which every comparison still comes out as it
// did: the milliseconds between would have been made of the same passes, each
// ending in a jump to the next tick, so the clock, the watch and every model
// stand at that tick as they would have. Never past the next event, the end of
// the power-up or the pacer's next call.
void Board::end_quiet_pass() {
  Nanos target = earlier(next_tick_, queue_.next_time());
  if (g_pass_log) {
    g_pass_log = nullptr;
    target = quiet_pass_target(target);
  } else {
    quiet_chain_ = false;
  }
  advance_to(target);
  cycle_key_ = kNotWatching;
}

Nanos Board::quiet_pass_target(Nanos target) {
  PassLog& now_log = pass_logs_[pass_log_now_];
  // An event in this millisecond breaks the chain anyway; a pass that hands the
  // time on out of sight never starts one.
  if (target != next_tick_ || !now_log.could_move_on()) {
    quiet_chain_ = false;
    return target;
  }
  const PassLog& before = pass_logs_[1 - pass_log_now_];
  const Nanos ms = ms_since_on_;
  now_log.turn_to_lowest_look();
  const uint64_t quiet = quiet_chain_ && logged_ms_ + 1 == ms ? quiet_milliseconds(before, now_log) : 0;
  // This pass is the one the next millisecond's is compared with.
  logged_ms_ = ms;
  quiet_chain_ = true;
  pass_log_now_ = 1 - pass_log_now_;
  if (quiet == 0) return target;
  // The tick to land on: at most the one at or before the next event, the end
  // and the pacer, where the usual way takes over. An unseen event on a tick is
  // gone over: the millisecond way lands on it as on any tick, and it changes
  // nothing the passes see.
  const Nanos next_event = queue_.earliest_where(
      [this](Nanos t, bool unseen) { return !unseen || (t - power_on_ns_) % kNsPerMs != 0; });
  const Nanos last = earlier(next_event, quiet_bound());
  if (last <= next_tick_) return target;
  const Nanos limit = (last - power_on_ns_) / kNsPerMs;
  Nanos land = quiet < limit - ms - 1 ? ms + 1 + quiet : limit;
  // Where the watch begins moves on by one look each millisecond: land where it
  // is back at this millisecond's, as it would be there.
  const int looks = now_log.distinct_looks();
  if (looks == 0) return target;
  land = ms + 1 + (land - ms - 1) / looks * looks;
  if (land <= ms + 1) return target;
  // The log stands for the pass of the millisecond before the landing.
  move_pass_on(before, now_log, land - 1 - ms);
  logged_ms_ = land - 1;
  return power_on_ns_ + land * kNsPerMs;
}

void Board::call_pacer(Nanos t) {
  if (!pacer_only_looks_) quiet_chain_ = false;
  pacer_next_ = t + pacer_every_;
  update_horizon();
  pacer_(t);
}

[[gnu::noinline]] void Board::advance_through_events(Nanos t) {
  if (t < now_) return;
  if (pacer_due(t)) call_pacer(t);
  run_events_to(t);
}

void Board::run_events_to(Nanos t) {
  Nanos limit = powered_ ? config_.until : kForever;
  Nanos stop = t < limit ? t : limit;
  while (queue_.next_time() <= stop && !(queue_.next_time() == limit)) {
    if (queue_.side_is_next()) {
      const Nanos et = queue_.pop_side();
      if (et > now_) now_ = et;
      uart_.rx_arrival();
      cycle_key_ = kNotWatching;
      quiet_chain_ = false;
      continue;
    }
    Nanos et;
    bool unseen = false;
    EventQueue::Callback fn = queue_.pop(&et, &unseen);
    if (et > now_) now_ = et;
    fn();
    cycle_key_ = kNotWatching;
    if (!unseen) quiet_chain_ = false;
  }
  if (powered_ && stop < next_tick_) {
    // Mostly (a byte, a look at the pulse): the events and the end lie in the
    // millisecond the clock was in, so the tick stays and so does the watch.
    now_ = stop;
  } else {
    if (powered_ && (stop - power_on_ns_) / kNsPerMs != (now_ - power_on_ns_) / kNsPerMs) cycle_key_ = kNotWatching;
    now_ = stop;
    note_tick(now_);
  }
  update_horizon();
  if (powered_ && t >= limit) throw RunEnded{RunEnded::Why::kTimeUp, now_, 0};
}

MemoryFigures Board::memory_now() const {
  MemoryFigures m;
  m.strings = string_blocks_ ? string_blocks_() : 0;
  m.events = static_cast<long>(queue_.size() - scenario_pending_);
  m.uart = static_cast<long>(uart_.footprint());
  m.gps_tx = static_cast<long>(gps_.footprint());
  m.trace = static_cast<long>(trace_.footprint());
  return m;
}

void Board::note_memory(bool at_end) {
  if (!string_blocks_) return;
  track_memory();
  MemoryNote f = next_note_;
  f.t = now_;
  f.at_end = at_end;
  f.now = memory_now();
  f.scenario_lines = static_cast<long>(scenario_pending_);
  memory_notes_.push_back(f);
  next_note_started_ = false;
}

void Board::flash_save_failed(const std::string& err) {
  if (!flash_save_error_.empty()) return;  // said once
  fprintf(stderr, "skyref board: the saved frequency is not kept: %s\n", err.c_str());
  fflush(stderr);
  flash_save_error_ = err;
}

void Board::power_cut(int line) {
  throw RunEnded{RunEnded::Why::kPowerCut, now_, line};
}

bool Board::finish(const RunEnded& how, std::string* err) {
  finishing_ = true;
  const bool power_lost = how.why != RunEnded::Why::kTimeUp || config_.until_is_power_off;
  if (power_lost) trace_.power(now_, false);
  trace_.flush();
  if (vcd_) vcd_->finish(now_, power_lost);
  // Each commit wrote the file as it ended; what is left is a commit the power
  // cut part-way (kept as far as it got) and the scenario's `eeprom` bytes.
  std::string why;
  if (!config_.flash_path.empty() && flash_.changed_since_saved() && !flash_.save(config_.flash_path, &why)) {
    flash_save_failed(why);
  }
  note_memory(true);
  *err = flash_save_error_;
  return flash_save_error_.empty();
}

}  // namespace sim
