// The RP2040's eight PWM slices (CSR, DIV, TOP, CC per slice) and what GPIO14,
// slice 7 channel A, puts out from the oscillator's signal on GPIO15, channel B.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/device.h"
#include "sim/register_field.h"
#include "sim/scenario.h"

namespace sim {

// The fields of a slice's registers, with the RP2040 datasheet's names
// (CHn_CSR, CHn_DIV, CHn_CC, CHn_TOP), so that the model and the platform's
// PWM calls read against the datasheet.
namespace pwm_csr {
constexpr RegisterField EN{0, 1};          // the slice counts
constexpr RegisterField PH_CORRECT{1, 1};  // phase-correct: counts up to TOP and back down
constexpr RegisterField A_INV{2, 1};       // channel A's output inverted
constexpr RegisterField B_INV{3, 1};
constexpr RegisterField DIVMODE{4, 2};     // what advances the counter (below)
constexpr RegisterField PH_RET{6, 1};      // strobes: retard or advance the phase by one count
constexpr RegisterField PH_ADV{7, 1};
constexpr uint32_t kWritable = 0xFF;
}  // namespace pwm_csr
// DIVMODE: the fractional divider is clocked by ...
enum class PwmDivmode : uint32_t {
  kDiv = 0,    // the system clock, always
  kLevel = 1,  // the system clock while the B pin is high
  kRise = 2,   // rising edges of the B pin
  kFall = 3,   // falling edges of the B pin
};
namespace pwm_div {
constexpr RegisterField FRAC{0, 4};  // 8.4 fixed point: INT + FRAC/16
constexpr RegisterField INT{4, 8};   // an INT of 0 divides by 256
}  // namespace pwm_div
namespace pwm_cc {
constexpr RegisterField A{0, 16};  // channel A is high while the counter is below A
constexpr RegisterField B{16, 16};
}  // namespace pwm_cc
namespace pwm_top {
constexpr RegisterField TOP{0, 16};  // the counter wraps after TOP
}  // namespace pwm_top
constexpr unsigned kPwmSlices = 8;
// Each pin's slice and channel: GPIO 2n and 2n+1 are slice n mod 8, A and B.
constexpr unsigned pwm_slice_of(int gpio) { return (static_cast<unsigned>(gpio) >> 1) % kPwmSlices; }

class PwmBlock : public Device {
 public:
  struct Slice {
    uint32_t csr = 0;
    uint32_t div = pwm_div::INT.put(0, 1);  // divide by 1
    uint32_t top = pwm_top::TOP.mask();
    uint32_t cc = 0;
  };
  // At the oscillator's nominal frequency; what it really puts out is off by the
  // oscillator's error (Oscillator::hz()).
  struct Output {
    double in_hz = 0;
    double out_hz = 0;
    double duty = 0;
    bool operator==(const Output& o) const {
      return in_hz == o.in_hz && out_hz == o.out_hz && duty == o.duty;
    }
  };

  explicit PwmBlock(Board& board) : Device(board) {}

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

  // Re-evaluates GPIO14 (also after a pin's function changed); with
  // `oscillator_changed`, a running output is traced again with the
  // oscillator's new frequency even if its setting is the same.
  void update(bool oscillator_changed = false);
  Output output() const { return out_; }

  void power_on() override;

 private:
  Output compute() const;

  std::array<Slice, kPwmSlices> slices_{};
  Output out_{};
  std::vector<Write> writes_;
  bool powered_ = false;
};

}  // namespace sim
