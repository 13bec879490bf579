#include "sim/vcd_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "sim/board.h"
#include "sim/costs.h"
#include "sim/hardware_map.h"

namespace sim {

namespace {

// A model may tell of a transaction that began a little before now (the LED's
// bytes are known once they are all out); changes this far back are still
// written in their place.
constexpr Nanos kLookBack = kNsPerMs;

// The busiest steady state (editing the frequency: a panel push of 1 KB over
// I2C a few times a second, the receiver's lines), measured: docs/performance.md.
constexpr double kBusBytesPerSecond = 2.2e6;
// Each oscillator period: two timestamps of about 14 digits and two changes.
constexpr double kBytesPerClockPeriod = 2 * 19;

struct SignalInfo {
  const char* scope;
  const char* name;
};
constexpr SignalInfo kSignals[kVcdSignals] = {
    {"board", "power"},          {"i2c0", "i2c0_scl"},          {"i2c0", "i2c0_sda"},
    {"uart0", "uart0_tx"},       {"uart0", "uart0_rx"},         {"led", "ws2812_din"},
    {"knob", "button"},          {"knob", "encoder_a"},         {"knob", "encoder_b"},
    {"divider", "gpio14_div_out"}, {"divider", "gpio15_osc_in"},
};

char id_of(VcdSignal s) { return static_cast<char>('!' + static_cast<int>(s)); }

}  // namespace

const char* vcd_signal_name(VcdSignal s) { return kSignals[static_cast<int>(s)].name; }

bool write_vcd_header(const std::string& path, Nanos from, std::string* err) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    *err = "cannot write the VCD " + path + ": " + strerror(errno);
    return false;
  }
  // Time 0 is the window's start, so that a viewer opens on what was asked for.
  fprintf(f,
          "$comment skyref simulated board: its wires from %llu ns on the scenario's timeline "
          "(docs/trace.md) $end\n"
          "$version skyref-sim $end\n"
          "$timescale 1 ns $end\n",
          static_cast<unsigned long long>(from));
  const char* open = nullptr;
  for (int i = 0; i < kVcdSignals; ++i) {
    if (!open || strcmp(open, kSignals[i].scope) != 0) {
      if (open) fputs("$upscope $end\n", f);
      open = kSignals[i].scope;
      fprintf(f, "$scope module %s $end\n", open);
    }
    fprintf(f, "$var wire 1 %c %s $end\n", id_of(static_cast<VcdSignal>(i)), kSignals[i].name);
  }
  fputs("$upscope $end\n$enddefinitions $end\n", f);
  if (fclose(f) != 0) {
    *err = "cannot write the VCD " + path + ": " + strerror(errno);
    return false;
  }
  return true;
}

uint64_t estimate_vcd_bytes(const VcdWindow& w, Nanos run_end, double oscillator_hz) {
  Nanos to = std::min(w.to, run_end);
  if (to <= w.from) return 0;
  double bytes = kBusBytesPerSecond * static_cast<double>(to - w.from) / 1e9;
  if (w.has_clocks()) {
    Nanos c0 = std::max(w.clock_from, w.from), c1 = std::min(w.clock_to, to);
    if (c1 > c0) bytes += kBytesPerClockPeriod * oscillator_hz * static_cast<double>(c1 - c0) / 1e9;
  }
  return static_cast<uint64_t>(bytes);
}

VcdWriter::VcdWriter(Board& board, const VcdWindow& window, FILE* out) : board_(board), w_(window), out_(out) {}

void VcdWriter::queue(Nanos t, VcdSignal s, int level) {
  queue_.push(Change{t, seq_++, s, static_cast<uint8_t>(level ? 1 : 0)});
}

// `count` bits of `bits`, first the lowest, each `bit_ns` long from t on.
void VcdWriter::queue_bits(Nanos& t, double bit_ns, uint32_t bits, int count, VcdSignal s) {
  const Nanos start = t;
  for (int i = 0; i < count; ++i) {
    queue(start + static_cast<Nanos>(std::llround(i * bit_ns)), s, (bits >> i) & 1);
  }
  t = start + static_cast<Nanos>(std::llround(count * bit_ns));
}

void VcdWriter::power_on(Nanos t) {
  // What the models did while the board was unpowered (the scenario replayed
  // up to this power-up) is not on the wires: the pins' levels now say it all.
  while (!queue_.empty()) queue_.pop();
  divider_changes_.clear();
  powered_ = true;
  level_[static_cast<int>(VcdSignal::kPower)] = 1;
  // The bus has its pull-ups on the board; the receiver's TX idles high.
  level_[static_cast<int>(VcdSignal::kI2cScl)] = 1;
  level_[static_cast<int>(VcdSignal::kI2cSda)] = 1;
  level_[static_cast<int>(VcdSignal::kUartRx)] = 1;
  const GpioBank& g = board_.gpio();
  level_[static_cast<int>(VcdSignal::kUartTx)] = static_cast<uint8_t>(g.read(pins::kUartTx));
  level_[static_cast<int>(VcdSignal::kLedData)] = static_cast<uint8_t>(g.read(pins::kLedData));
  level_[static_cast<int>(VcdSignal::kButton)] = static_cast<uint8_t>(g.read(pins::kButton));
  level_[static_cast<int>(VcdSignal::kEncoderA)] = static_cast<uint8_t>(g.read(pins::kEncoderA));
  level_[static_cast<int>(VcdSignal::kEncoderB)] = static_cast<uint8_t>(g.read(pins::kEncoderB));
  snapshot_at_ = std::max(t, w_.from);
  if (w_.has_clocks()) {
    clocks_from_ = std::max({w_.clock_from, w_.from, t});
    clocks_to_ = std::min(w_.clock_to, w_.to);
  }
}

void VcdWriter::pin(Nanos t, int gpio, int level) {
  VcdSignal s;
  switch (gpio) {
    case pins::kUartTx: s = VcdSignal::kUartTx; break;
    case pins::kLedData: s = VcdSignal::kLedData; break;
    case pins::kButton: s = VcdSignal::kButton; break;
    case pins::kEncoderA: s = VcdSignal::kEncoderA; break;
    case pins::kEncoderB: s = VcdSignal::kEncoderB; break;
    default: return;
  }
  if (!powered_) return;
  write_until(t > kLookBack ? t - kLookBack : 0);
  queue(t, s, level);
}

void VcdWriter::i2c(Nanos t, uint32_t clock_hz, uint8_t address_byte, bool address_ack, const uint8_t* data,
                    size_t n, bool last_nack) {
  if (!powered_) return;
  write_until(t > kLookBack ? t - kLookBack : 0);
  const double bit = 1e9 / clock_hz;
  auto at = [&](double offset) { return t + static_cast<Nanos>(std::llround(offset)); };
  // Start: SDA falls while SCL is high, SCL follows half a bit later. Each bit
  // then: SCL low, the data changes a quarter bit in, SCL high for the second
  // half. Stop: SDA low, SCL rises, SDA rises.
  queue(t, VcdSignal::kI2cSda, 0);
  queue(at(bit / 2), VcdSignal::kI2cScl, 0);
  double x = bit / 2;
  auto send_bit = [&](int level) {
    queue(at(x + bit / 4), VcdSignal::kI2cSda, level);
    queue(at(x + bit / 2), VcdSignal::kI2cScl, 1);
    queue(at(x + bit), VcdSignal::kI2cScl, 0);
    x += bit;
  };
  auto send_byte = [&](uint8_t b, bool ack) {
    for (int i = 7; i >= 0; --i) send_bit((b >> i) & 1);
    send_bit(ack ? 0 : 1);
  };
  send_byte(address_byte, address_ack);
  if (address_ack) {
    for (size_t i = 0; i < n; ++i) send_byte(data[i], !(last_nack && i + 1 == n));
  }
  queue(at(x + bit / 4), VcdSignal::kI2cSda, 0);
  queue(at(x + bit / 2), VcdSignal::kI2cScl, 1);
  queue(at(x + bit), VcdSignal::kI2cSda, 1);
}

void VcdWriter::uart(Nanos start, bool tx, uint8_t byte, uint32_t baud) {
  if (baud == 0 || !powered_) return;
  write_until(start > kLookBack ? start - kLookBack : 0);
  const VcdSignal s = tx ? VcdSignal::kUartTx : VcdSignal::kUartRx;
  // A start bit, eight data bits from the lowest, a stop bit.
  Nanos t = start;
  queue_bits(t, 1e9 / baud, (uint32_t{byte} << 1) | 0x200u, 10, s);
}

void VcdWriter::ws2812(Nanos start, const uint8_t* bytes, size_t n) {
  if (!powered_) return;
  write_until(start > kLookBack ? start - kLookBack : 0);
  // Each bit is 1.25 us: high for 0.4 us (a 0) or 0.8 us (a 1), then low.
  Nanos t = start;
  for (size_t i = 0; i < n; ++i) {
    for (int b = 7; b >= 0; --b) {
      queue(t, VcdSignal::kLedData, 1);
      queue(t + ((bytes[i] >> b) & 1 ? 800 : 400), VcdSignal::kLedData, 0);
      t += cost::kLedBitTime;
    }
  }
}

void VcdWriter::divider(Nanos t, bool pwm_on_pin, double in_hz, double out_hz, double duty) {
  if (!powered_) return;
  write_until(t > kLookBack ? t - kLookBack : 0);
  // The new setting holds from `t`: the edges before it are drawn with the old.
  divider_changes_.push_back({t, pwm_on_pin, out_hz > 0 ? in_hz / out_hz : 0, duty});
}

void VcdWriter::take_divider_changes(Nanos upto) {
  while (!divider_changes_.empty() && divider_changes_.front().t <= upto) {
    const DividerSetting& d = divider_changes_.front();
    div_pwm_ = d.pwm;
    div_ratio_ = d.ratio;
    div_duty_ = d.duty;
    divider_changes_.pop_front();
  }
}

void VcdWriter::finish(Nanos t, bool power_lost) {
  write_until(t);
  while (!queue_.empty()) queue_.pop();  // cut off where the power went
  if (power_lost) {
    for (int i = 0; i < kVcdSignals; ++i) apply(t, static_cast<VcdSignal>(i), 0);
  }
  // The capture lasts to here even if nothing changed at the end (a decoder
  // needs the quiet after the last bit).
  if (snapshot_done_) write_time(std::min(t, w_.to));
  powered_ = false;
  clocks_running_ = false;
  fflush(out_);
}

void VcdWriter::write_time(Nanos t) {
  if (time_written_ && t <= last_written_) return;
  char buf[24];
  char* p = buf + sizeof buf;
  *--p = '\n';
  Nanos v = t - w_.from;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  *--p = '#';
  fwrite(p, 1, static_cast<size_t>(buf + sizeof buf - p), out_);
  last_written_ = t;
  time_written_ = true;
}

void VcdWriter::write_change(Nanos t, VcdSignal s, int level) {
  const int i = static_cast<int>(s);
  if (written_[i] == level) return;
  write_time(t);
  char line[3] = {static_cast<char>('0' + level), id_of(s), '\n'};
  fwrite(line, 1, 3, out_);
  written_[i] = static_cast<uint8_t>(level);
}

void VcdWriter::snapshot(Nanos t) {
  snapshot_done_ = true;
  write_time(t);
  // Every line, so that this power-up's part stands on its own.
  for (int i = 0; i < kVcdSignals; ++i) {
    written_[i] = static_cast<uint8_t>(!level_[i]);
    write_change(t, static_cast<VcdSignal>(i), level_[i]);
  }
}

void VcdWriter::apply(Nanos t, VcdSignal s, int level) {
  const int i = static_cast<int>(s);
  level_[i] = static_cast<uint8_t>(level);
  if (snapshot_done_ && t >= snapshot_at_ && t < w_.to) write_change(std::max(t, last_written_), s, level);
}

void VcdWriter::clock_edge() {
  const Nanos t = static_cast<Nanos>(std::llround(next_edge_));
  take_divider_changes(t);
  osc_high_ = !osc_high_;
  apply(t, VcdSignal::kOscillatorIn, osc_high_);
  if (osc_high_) {
    // The slice counts GPIO15's rising edges; GPIO14 changes on them.
    ++rising_edges_;
    int out = 0;
    if (div_pwm_) {
      if (div_ratio_ > 0) {
        double phase = std::fmod(static_cast<double>(rising_edges_), div_ratio_) / div_ratio_;
        out = phase < div_duty_;
      } else {
        out = div_duty_ >= 1.0;
      }
    }
    if (level_[static_cast<int>(VcdSignal::kDividerOut)] != out) apply(t, VcdSignal::kDividerOut, out);
  }
  next_edge_ += 0.5e9 / osc_hz_;
}

void VcdWriter::write_until(Nanos bound) {
  if (!snapshot_done_ && powered_ && snapshot_at_ < bound && snapshot_at_ < w_.to) {
    // What happened before the window only sets the lines' levels.
    while (!queue_.empty() && queue_.top().t < snapshot_at_) {
      apply(queue_.top().t, queue_.top().sig, queue_.top().level);
      queue_.pop();
    }
    snapshot(snapshot_at_);
  }
  if (powered_ && !clocks_running_ && clocks_from_ < clocks_to_ && clocks_from_ < bound) {
    clocks_running_ = true;
    next_edge_ = static_cast<double>(clocks_from_);
    osc_high_ = false;
    clocks_from_ = kForever;  // once a power-up
  }
  if (clocks_running_) osc_hz_ = board_.osc().hz();
  for (;;) {
    const Nanos te = queue_.empty() ? kForever : queue_.top().t;
    Nanos tc = kForever;
    if (clocks_running_) {
      tc = osc_hz_ > 0 ? static_cast<Nanos>(std::llround(next_edge_)) : kForever;
      if (std::min(tc, bound) >= clocks_to_ && clocks_to_ <= te) {
        // The clock window closes: both lines rest at 0 in the file from here.
        clocks_running_ = false;
        apply(clocks_to_, VcdSignal::kOscillatorIn, 0);
        apply(clocks_to_, VcdSignal::kDividerOut, 0);
        osc_high_ = false;
        continue;
      }
      if (osc_hz_ <= 0 && osc_high_) {  // the oscillator stopped
        osc_high_ = false;
        apply(std::max(last_written_, snapshot_at_), VcdSignal::kOscillatorIn, 0);
      }
    }
    if (std::min(te, tc) >= bound) {
      if (!clocks_running_) take_divider_changes(bound);
      break;
    }
    if (tc < te) {
      clock_edge();
    } else {
      Change c = queue_.top();
      queue_.pop();
      apply(c.t, c.sig, c.level);
    }
  }
}

}  // namespace sim
