/*
 * Keeps the PWM slices' registers and works out from them what the divider pin puts out. Each
 * register write stores its value, logs it and calls update(), which runs compute() and passes the
 * result on to the VCD writer and the trace. compute() changes nothing itself, so power_on() can
 * use it too, to set a baseline without a trace entry.
 */
#include "sim/pwm_block.h"

#include "sim/board.h"
#include "sim/hardware_map.h"

namespace sim {

void PwmBlock::write_csr(unsigned slice, uint32_t value) {
  value &= pwm_csr::kWritable;
  // Slice numbers wrap, so 9 means slice 1.
  slices_.at(slice & 7).csr = value;
  writes_.push_back({slice & 7, "CSR", value});
  update();
}
void PwmBlock::write_div(unsigned slice, uint32_t value) {
  value &= pwm_div::INT.mask() | pwm_div::FRAC.mask();
  slices_.at(slice & 7).div = value;
  writes_.push_back({slice & 7, "DIV", value});
  update();
}
void PwmBlock::write_top(unsigned slice, uint32_t value) {
  value &= pwm_top::TOP.mask();
  slices_.at(slice & 7).top = value;
  writes_.push_back({slice & 7, "TOP", value});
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
  const double osc_hz = board_.osc().nominal_hz();
  o.in_hz = in_pwm ? osc_hz : 0;
  if (gpio.function(pins::kDividerOut) != PinFunction::kPwm) return o;

  const Slice& s = slices_[pwm_slice_of(pins::kDividerOut)];
  bool enabled = pwm_csr::EN.is_set(s.csr);
  bool phase_correct = pwm_csr::PH_CORRECT.is_set(s.csr);
  bool invert_a = pwm_csr::A_INV.is_set(s.csr);
  auto mode = static_cast<PwmDivmode>(pwm_csr::DIVMODE.get(s.csr));
  uint32_t div_int = pwm_div::INT.get(s.div);
  // FRAC counts sixteenths: INT 2 with FRAC 8 divides by 2.5.
  double div = (div_int ? div_int : 256) + pwm_div::FRAC.get(s.div) / 16.0;
  double top = pwm_top::TOP.get(s.top);
  double count_rate = 0;
  if (enabled) {
    switch (mode) {
      case PwmDivmode::kDiv: count_rate = board_design::kSystemClockHz / div; break;
      case PwmDivmode::kLevel:
        // The 0.5 takes the input to be high half the time.
        count_rate = in_pwm && osc_hz > 0 ? board_design::kSystemClockHz * 0.5 / div : 0;
        break;
      case PwmDivmode::kRise:
      case PwmDivmode::kFall: count_rate = o.in_hz / div; break;
    }
  }
  double period_counts = (top + 1.0) * (phase_correct ? 2 : 1);
  double level_a = pwm_cc::A.get(s.cc);
  // With TOP 9 the counter has 10 values: A at 5 gives 0.5, and A at 10 or more never goes low.
  double duty = level_a >= top + 1.0 ? 1.0 : level_a / (top + 1.0);
  if (invert_a) duty = 1.0 - duty;
  o.duty = duty;
  // A constant level is no frequency.
  o.out_hz = (count_rate > 0 && duty > 0 && duty < 1) ? count_rate / period_counts : 0;
  return o;
}

void PwmBlock::update(bool oscillator_changed) {
  Output o = compute();
  if (VcdWriter* v = board_.vcd()) {
    v->divider(board_.now(), board_.gpio().function(pins::kDividerOut) == PinFunction::kPwm, o.in_hz, o.out_hz,
               o.duty);
  }
  // With no input signal, a change of the oscillator alone adds no trace entry.
  if (o == out_ && !(oscillator_changed && o.in_hz > 0)) return;
  out_ = o;
  if (powered_) board_.trace().divider(board_.now(), o.in_hz, o.out_hz, o.duty, board_.osc().hz());
}

void PwmBlock::power_on() {
  powered_ = true;
  slices_ = {};
  writes_.clear();
  // Later updates are compared with this reset state.
  out_ = compute();
}

}  // namespace sim
