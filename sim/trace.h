// The black-box record of a run: JSON Lines, one event per line, in time order.
// Only what the board's hardware could show is recorded (docs/trace.md).
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/time.h"

namespace sim {

enum class TraceKind : uint8_t {
  kPower, kGpio, kLed, kText, kFrame, kI2c, kUart, kClk0, kPllReset, kDivider, kFlash, kDiag, kProbe, kCount
};

const char* trace_kind_name(TraceKind k);
// Parses "led,text,clk0" into a mask; on an unknown name returns false and names it in *bad.
bool parse_trace_kinds(const std::string& list, uint32_t* mask, std::string* bad);
constexpr uint32_t kAllTraceKinds = (1u << static_cast<int>(TraceKind::kCount)) - 1;

// About how many bytes a run of `length` writes with these kinds: each kind's
// rate in the busiest steady state (editing the frequency; docs/trace.md).
uint64_t estimate_trace_bytes(Nanos length, uint32_t kinds);
// The most a trace may be estimated at unless the user allows more.
constexpr uint64_t kDefaultTraceLimit = uint64_t{4} << 30;
// "4GB", "500M", "2T", "1000000": bytes, with K, M, G or T (binary, 1024) and an optional B.
bool parse_byte_size(const std::string& s, uint64_t* out);
std::string byte_size_text(uint64_t bytes);  // "4.0 GB", "312 MB", "17 KB"

class Trace {
 public:
  Trace() = default;
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Where the trace goes, not owned: a pipe (the live board), or a file opened
  // for appending (several power-ups write one trace in turn). A file is
  // written in whole lines; when it can take no more (a full disk) it is cut
  // back to its last whole line, nothing more is written, and `on_failure` is
  // called once.
  void set_stream(FILE* f);
  void set_on_failure(std::function<void(const std::string& why)> fn) { on_failure_ = std::move(fn); }
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }
  void set_kinds(uint32_t mask) {
    mask_ = mask;
    refresh_wanted();
  }
  // Every written line also goes here (tests, the interactive board).
  void set_listener(std::function<void(const std::string&)> fn) {
    listener_ = std::move(fn);
    refresh_wanted();
  }
  void set_enabled(bool on) {
    enabled_ = on;
    refresh_wanted();
  }
  // Whether events of this kind are recorded: enabled, asked for, and somewhere to go.
  bool wants(TraceKind k) const { return wanted_ & (1u << static_cast<int>(k)); }

  // Each event is recorded only when its kind is wanted: a kind nobody asked
  // for costs the one test of its bit, here in line.
  // A power-up names the fonts the display kit draws with ("ours" or a file),
  // and says so when it runs in the exact mode.
  void power(Nanos t, bool on, const std::string& classic_font = "", const std::string& sans_font = "",
             bool exact = false) {
    if (wants(TraceKind::kPower)) record_power(t, on, classic_font, sans_font, exact);
  }
  void gpio(Nanos t, int pin, const char* mode, int level) {
    if (wants(TraceKind::kGpio)) record_gpio(t, pin, mode, level);
  }
  void led(Nanos t, uint8_t r, uint8_t g, uint8_t b) {
    if (wants(TraceKind::kLed)) record_led(t, r, g, b);
  }
  void text(Nanos t, int x, int y, const char* font, int size, const uint8_t* s, size_t n) {
    if (wants(TraceKind::kText)) record_text(t, x, y, font, size, s, n);
  }
  void frame(Nanos t, const uint8_t* ram, size_t n, bool on, bool inverted) {
    if (wants(TraceKind::kFrame)) record_frame(t, ram, n, on, inverted);
  }
  void i2c(Nanos t, uint8_t addr, const uint8_t* w, size_t nw, const uint8_t* r, size_t nr, bool ack) {
    if (wants(TraceKind::kI2c)) record_i2c(t, addr, w, nw, r, nr, ack);
  }
  // One byte on the UART. Bytes in one direction that follow each other on the
  // wire without a gap are merged into one event.
  void uart(Nanos t, bool tx, uint8_t byte, Nanos byte_time) {
    if (wants(TraceKind::kUart)) record_uart(t, tx, byte, byte_time);
  }
  // `ref_hz`: the oscillator's true frequency at that moment (the frequencies
  // themselves are at its nominal).
  void clk0(Nanos t, std::optional<double> hz, const char* invalid, double ref_hz) {
    if (wants(TraceKind::kClk0)) record_clk0(t, hz, invalid, ref_hz);
  }
  void pll_reset(Nanos t, char pll) {
    if (wants(TraceKind::kPllReset)) record_pll_reset(t, pll);
  }
  void divider(Nanos t, double in_hz, double out_hz, double duty, double ref_hz) {
    if (wants(TraceKind::kDivider)) record_divider(t, in_hz, out_hz, duty, ref_hz);
  }
  void flash(Nanos t, const char* op, uint32_t offset, uint32_t len) {
    if (wants(TraceKind::kFlash)) record_flash(t, op, offset, len);
  }
  // Not the hardware's: the simulator's word on a call the board would refuse
  // or the model does not cover (sim/diagnostics.h).
  void diag(Nanos t, const char* cls, const char* part, const std::string& what) {
    if (wants(TraceKind::kDiag)) record_diag(t, cls, part, what);
  }
  // What a builder measures on the board, once a second (Board::probe).
  struct Probe {
    double vc_volts, die_celsius, ref_hz, ref_ppb;
    std::optional<double> clk0_hz, clk0_ppb;  // none while CLK0 is off, or no frequency set
  };
  void probe(Nanos t, const Probe& p) {
    if (wants(TraceKind::kProbe)) record_probe(t, p);
  }

  void flush();

  // Bytes held back to merge with the next ones (a long run's memory watch).
  size_t footprint() const { return uart_.bytes.size(); }

 private:
  void refresh_wanted() { wanted_ = enabled_ && (file_ || fd_ >= 0 || listener_) ? mask_ : 0; }
  void record_power(Nanos t, bool on, const std::string& classic_font, const std::string& sans_font, bool exact);
  void record_gpio(Nanos t, int pin, const char* mode, int level);
  void record_led(Nanos t, uint8_t r, uint8_t g, uint8_t b);
  void record_text(Nanos t, int x, int y, const char* font, int size, const uint8_t* s, size_t n);
  void record_frame(Nanos t, const uint8_t* ram, size_t n, bool on, bool inverted);
  void record_i2c(Nanos t, uint8_t addr, const uint8_t* w, size_t nw, const uint8_t* r, size_t nr, bool ack);
  void record_uart(Nanos t, bool tx, uint8_t byte, Nanos byte_time);
  void record_clk0(Nanos t, std::optional<double> hz, const char* invalid, double ref_hz);
  void record_pll_reset(Nanos t, char pll);
  void record_divider(Nanos t, double in_hz, double out_hz, double duty, double ref_hz);
  void record_flash(Nanos t, const char* op, uint32_t offset, uint32_t len);
  void record_diag(Nanos t, const char* cls, const char* part, const std::string& what);
  void record_probe(Nanos t, const Probe& p);
  void begin_line(Nanos t, const char* ev);
  void end_line();
  void flush_uart();
  void write_out();  // the whole lines in out_ to the file

  FILE* file_ = nullptr;  // a stream given (a pipe)
  int fd_ = -1;           // a regular file, written in whole lines
  std::string failure_;
  std::string out_;
  uint64_t written_ = 0;  // the file's length after the last whole block
  bool failed_ = false;
  std::function<void(const std::string&)> on_failure_;
  uint32_t mask_ = kAllTraceKinds;
  bool enabled_ = true;
  uint32_t wanted_ = 0;  // mask_ while enabled and going somewhere, else none
  std::function<void(const std::string&)> listener_;
  std::string line_;

  struct PendingUart {
    bool active = false;
    bool tx = false;
    Nanos t = 0;
    Nanos next_start = 0;  // when the next byte would start if none is missing
    Nanos byte_time = 0;
    std::vector<uint8_t> bytes;
  } uart_;
};

// JSON helpers shared by the trace and the tools.
void json_append_string(std::string& out, const uint8_t* s, size_t n);
void hex_append(std::string& out, const uint8_t* s, size_t n);

}  // namespace sim
