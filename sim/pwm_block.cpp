#include "sim/pwm_block.h"

#include "sim/board.h"
#include "sim/hardware_map.h"

namespace sim {

std::optional<OscAction> parse_osc_action(const DeviceLine& a, std::string* err) {
  double hz;
  if (!a.args.empty() || !parse_real(a.verb, &hz) || hz < 0 || hz > 62.5e6) {
    *err = expected(a, "`osc HZ`, the oscillator on GPIO15 in hertz (0 to 62500000), such as osc 10000000");
    return std::nullopt;
  }
  return OscFrequency{hz};
}

void PwmBlock::write_csr(unsigned slice, uint32_t value) {
  slices_.at(slice & 7).csr = value & 0xFF;
  writes_.push_back({slice & 7, "CSR", value & 0xFF});
  update();
}
void PwmBlock::write_div(unsigned slice, uint32_t value) {
  slices_.at(slice & 7).div = value & 0xFFF;
  writes_.push_back({slice & 7, "DIV", value & 0xFFF});
  update();
}
void PwmBlock::write_top(unsigned slice, uint32_t value) {
  slices_.at(slice & 7).top = value & 0xFFFF;
  writes_.push_back({slice & 7, "TOP", value & 0xFFFF});
  update();
}
void PwmBlock::write_cc(unsigned slice, uint32_t value) {
  slices_.at(slice & 7).cc = value;
  writes_.push_back({slice & 7, "CC", value});
  update();
}

PwmBlock::Output PwmBlock::compute() const {
  Output o;
  const GpioBank& gpio = board_.gpio();
  bool in_pwm = gpio.function(pins::kDividerIn) == PinFunction::kPwm;
  o.in_hz = in_pwm ? osc_hz_ : 0;
  if (gpio.function(pins::kDividerOut) != PinFunction::kPwm) return o;

  const Slice& s = slices_[7];
  bool enabled = s.csr & 1;
  bool phase_correct = s.csr & 2;
  bool invert_a = s.csr & 4;
  unsigned mode = (s.csr >> 4) & 3;
  // DIV is 8.4 fixed point; an integer part of 0 means 256.
  double div = ((s.div >> 4) & 0xFF ? (s.div >> 4) & 0xFF : 256) + (s.div & 0xF) / 16.0;
  double count_rate = 0;
  if (enabled) {
    switch (mode) {
      case 0: count_rate = board_facts::kSystemClockHz / div; break;
      case 1: count_rate = in_pwm && osc_hz_ > 0 ? board_facts::kSystemClockHz * 0.5 / div : 0; break;
      default: count_rate = o.in_hz / div; break;  // rising or falling edges of B
    }
  }
  double period_counts = (s.top + 1.0) * (phase_correct ? 2 : 1);
  double level_a = s.cc & 0xFFFF;
  double duty = level_a >= s.top + 1.0 ? 1.0 : level_a / (s.top + 1.0);
  if (invert_a) duty = 1.0 - duty;
  o.duty = duty;
  // A constant level is no frequency.
  o.out_hz = (count_rate > 0 && duty > 0 && duty < 1) ? count_rate / period_counts : 0;
  return o;
}

void PwmBlock::update() {
  Output o = compute();
  if (o == out_) return;
  out_ = o;
  if (powered_) board_.trace().divider(board_.now(), o.in_hz, o.out_hz, o.duty);
}

void PwmBlock::power_on() {
  powered_ = true;
  slices_ = {};
  writes_.clear();
  out_ = compute();
}

void PwmBlock::apply(const OscAction& a) {
  osc_hz_ = std::get<OscFrequency>(a).hz;
  update();
}

}  // namespace sim
