// The board's wires as a logic analyser records them: a Value Change Dump that
// sigrok and PulseView read (docs/trace.md, "The wires"). The models tell the
// writer each transaction as it goes on the wire; the writer draws its bits at
// their times and writes them in time order. Only a board run with --vcd has a
// writer; without one no model does any of this.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <queue>
#include <string>
#include <vector>

#include "sim/time.h"

namespace sim {

class Board;

// What part of the timeline goes into the file. GPIO14 and GPIO15 change some
// twenty million times a second, so they are written only inside their own
// window, which is empty unless asked for.
struct VcdWindow {
  Nanos from = 0;
  Nanos to = kForever;
  Nanos clock_from = 0;
  Nanos clock_to = 0;
  bool has_clocks() const { return clock_to > clock_from && clock_to > from && clock_from < to; }
};

enum class VcdSignal : uint8_t {
  kPower, kI2cScl, kI2cSda, kUartTx, kUartRx, kLedData, kButton, kEncoderA, kEncoderB, kDividerOut,
  kOscillatorIn, kCount
};
constexpr int kVcdSignals = static_cast<int>(VcdSignal::kCount);
const char* vcd_signal_name(VcdSignal s);

// Writes the file's header (the signals, grouped by bus), replacing what was
// there. The file's times count from `from`, the window's start.
bool write_vcd_header(const std::string& path, Nanos from, std::string* err);

// About how big the file of a run will be: the buses' rate in the busiest
// steady state, and each oscillator period inside the clock window.
uint64_t estimate_vcd_bytes(const VcdWindow& w, Nanos run_end, double oscillator_hz);
// Without --vcd-limit a run estimated above this is refused.
constexpr uint64_t kDefaultVcdLimit = uint64_t{2} << 30;

class VcdWriter {
 public:
  // Appends to `out` (several power-ups write one file in turn); not owned.
  VcdWriter(Board& board, const VcdWindow& window, FILE* out);
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // The board came up at `t`: every line as the board now has it.
  void power_on(Nanos t);
  // The power went (or the run ended) at `t`; what was still on its way on a
  // wire is cut there. With `power_lost` every line falls to 0.
  void finish(Nanos t, bool power_lost);

  // A pin's level as the board has it (GPIO0, 6, 7, 8, 16; others are ignored).
  void pin(Nanos t, int gpio, int level);
  // One I2C transaction from its start: the address byte and the bytes after
  // it, then a stop. Every byte after an acknowledged address is acknowledged
  // (ACK, SDA low), but for a read the controller leaves its last one
  // unacknowledged (`last_nack`).
  void i2c(Nanos t, uint32_t clock_hz, uint8_t address_byte, bool address_ack, const uint8_t* data, size_t n,
           bool last_nack);
  // One UART byte from its start bit: 8N1 at `baud`.
  void uart(Nanos start, bool tx, uint8_t byte, uint32_t baud);
  // The LED's bytes from the first bit, MSB first, at 800 kHz.
  void ws2812(Nanos start, const uint8_t* bytes, size_t n);
  // What GPIO14 puts out of GPIO15's edges: a period of in_hz / out_hz input
  // cycles, high for `duty` of it (out_hz 0: a constant level, high for a duty of 1).
  void divider(Nanos t, bool pwm_on_pin, double in_hz, double out_hz, double duty);

  // False once a write failed.
  bool ok() const { return out_ && !ferror(out_); }

 private:
  struct Change {
    Nanos t;
    uint64_t seq;
    VcdSignal sig;
    uint8_t level;
    bool operator>(const Change& o) const { return t != o.t ? t > o.t : seq > o.seq; }
  };
  void queue(Nanos t, VcdSignal s, int level);
  void queue_bits(Nanos& t, double bit_ns, uint32_t bits, int count, VcdSignal s);
  // Writes everything before `bound` in time order, the clock edges among it.
  void write_until(Nanos bound);
  void apply(Nanos t, VcdSignal s, int level);
  void write_change(Nanos t, VcdSignal s, int level);
  void write_time(Nanos t);
  void snapshot(Nanos t);
  void clock_edge();
  void take_divider_changes(Nanos upto);

  Board& board_;
  VcdWindow w_;
  FILE* out_;
  std::priority_queue<Change, std::vector<Change>, std::greater<Change>> queue_;
  uint64_t seq_ = 0;
  uint8_t level_[kVcdSignals] = {};    // as the board has it
  uint8_t written_[kVcdSignals] = {};  // as the file has it
  bool powered_ = false;
  Nanos snapshot_at_ = kForever;  // where this power-up's part of the file begins
  bool snapshot_done_ = false;
  Nanos last_written_ = 0;
  bool time_written_ = false;

  // GPIO15 and GPIO14 inside the clock window.
  Nanos clocks_from_ = kForever, clocks_to_ = 0;
  bool clocks_running_ = false;
  double next_edge_ = 0;     // ns on the timeline
  double osc_hz_ = 0;
  bool osc_high_ = false;
  uint64_t rising_edges_ = 0;
  struct DividerSetting {
    Nanos t;
    bool pwm;
    double ratio, duty;
  };
  std::deque<DividerSetting> divider_changes_;  // in time order, not yet reached by the edges
  bool div_pwm_ = false;
  double div_ratio_ = 0;  // input cycles a period (0: constant)
  double div_duty_ = 0;
};

}  // namespace sim
