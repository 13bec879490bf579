// The Pico SDK calls: pin functions and PWM slice registers.
#include <hardware/gpio.h>
#include <hardware/pwm.h>

#include "sim/board.h"
#include "sim/costs.h"

namespace {
sim::Board& board() { return sim::Board::get(); }

sim::PinFunction to_sim(gpio_function_t fn) {
  switch (fn) {
    case GPIO_FUNC_UART: return sim::PinFunction::kUart;
    case GPIO_FUNC_I2C: return sim::PinFunction::kI2c;
    case GPIO_FUNC_PWM: return sim::PinFunction::kPwm;
    case GPIO_FUNC_SIO: return sim::PinFunction::kSio;
    case GPIO_FUNC_NULL: return sim::PinFunction::kNull;
    default: return sim::PinFunction::kOther;
  }
}
}  // namespace

void gpio_set_function(uint gpio, gpio_function_t fn) {
  sim::Board& b = board();
  b.act(sim::cost::kGpioFunction);
  if (gpio >= static_cast<uint>(sim::pins::kPinCount)) return;
  b.gpio().set_function(static_cast<int>(gpio), to_sim(fn));
  b.pwm().update();
}

void pwm_set_enabled(uint slice_num, bool enabled) {
  sim::Board& b = board();
  b.act(sim::cost::kPwmRegister);
  uint32_t csr = b.pwm().slice(slice_num).csr;
  b.pwm().write_csr(slice_num, enabled ? (csr | 1u) : (csr & ~1u));
}

void pwm_set_clkdiv_mode(uint slice_num, enum pwm_clkdiv_mode mode) {
  sim::Board& b = board();
  b.act(sim::cost::kPwmRegister);
  uint32_t csr = b.pwm().slice(slice_num).csr;
  b.pwm().write_csr(slice_num, (csr & ~0x30u) | ((static_cast<uint32_t>(mode) & 3u) << 4));
}

void pwm_set_clkdiv_int_frac(uint slice_num, uint8_t integer, uint8_t fract) {
  sim::Board& b = board();
  b.act(sim::cost::kPwmRegister);
  b.pwm().write_div(slice_num, (uint32_t{integer} << 4) | (fract & 0xFu));
}

void pwm_set_wrap(uint slice_num, uint16_t wrap) {
  sim::Board& b = board();
  b.act(sim::cost::kPwmRegister);
  b.pwm().write_top(slice_num, wrap);
}

void pwm_set_chan_level(uint slice_num, uint chan, uint16_t level) {
  sim::Board& b = board();
  b.act(sim::cost::kPwmRegister);
  uint32_t cc = b.pwm().slice(slice_num).cc;
  cc = chan ? ((cc & 0x0000FFFFu) | (uint32_t{level} << 16)) : ((cc & 0xFFFF0000u) | level);
  b.pwm().write_cc(slice_num, cc);
}
