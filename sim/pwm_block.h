// The RP2040's eight PWM slices (CSR, DIV, TOP, CC per slice) and what GPIO14,
// slice 7 channel A, puts out from the signal on GPIO15, channel B.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/device.h"
#include "sim/scenario.h"

namespace sim {

// `osc HZ`: the oscillator on GPIO15.
struct OscFrequency {
  double hz;
};
using OscAction = std::variant<OscFrequency>;

std::optional<OscAction> parse_osc_action(const DeviceLine& l, std::string* err);

class PwmBlock : public Device {
 public:
  struct Slice {
    uint32_t csr = 0;
    uint32_t div = 1 << 4;  // integer 1, fraction 0
    uint32_t top = 0xFFFF;
    uint32_t cc = 0;
  };
  struct Output {
    double in_hz = 0;
    double out_hz = 0;
    double duty = 0;
    bool operator==(const Output& o) const {
      return in_hz == o.in_hz && out_hz == o.out_hz && duty == o.duty;
    }
  };

  PwmBlock(Board& board, double osc_hz) : Device(board), osc_hz_(osc_hz) {}

  // Register writes; each recomputes the divider output.
  void write_csr(unsigned slice, uint32_t value);
  void write_div(unsigned slice, uint32_t value);
  void write_top(unsigned slice, uint32_t value);
  void write_cc(unsigned slice, uint32_t value);
  const Slice& slice(unsigned n) const { return slices_.at(n & 7); }
  // Every register write since power-up, in order (for tests of the set-up order).
  struct Write {
    unsigned slice;
    const char* reg;  // "CSR", "DIV", "TOP" or "CC"
    uint32_t value;
  };
  const std::vector<Write>& writes() const { return writes_; }

  // Re-evaluates GPIO14 (also after a pin's function changed).
  void update();
  Output output() const { return out_; }
  double oscillator_hz() const { return osc_hz_; }

  void power_on() override;
  void apply(const OscAction& a);

 private:
  Output compute() const;

  std::array<Slice, 8> slices_{};
  double osc_hz_;
  Output out_{};
  std::vector<Write> writes_;
  bool powered_ = false;
};

}  // namespace sim
