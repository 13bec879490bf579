// The Pico SDK calls: pin functions and PWM slice registers. The SDK checks
// its arguments only in debug builds and otherwise writes wherever they point;
// here a bad one is reported (a `diag` event) and the call does nothing.
#include <hardware/gpio.h>
#include <hardware/pwm.h>

#include <string>

#include "sim/board.h"
#include "sim/costs.h"
#include "sim/hardware_map.h"

namespace {
sim::Board& board() { return sim::Board::get(); }

// Functions without a counterpart in the model become kOther rather than being refused, so the pin
// still leaves the function it had.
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

// What the board models of a pin's function: the UART on GPIO0/1, I2C on
// GPIO4/5, the divider's PWM on GPIO14/15, plain I/O and nothing anywhere.
bool function_modelled(uint gpio, gpio_function_t fn) {
  switch (fn) {
    case GPIO_FUNC_SIO:
    case GPIO_FUNC_NULL: return true;
    case GPIO_FUNC_UART: return gpio == sim::pins::kUartTx || gpio == sim::pins::kUartRx;
    case GPIO_FUNC_I2C: return gpio == sim::pins::kI2cSda || gpio == sim::pins::kI2cScl;
    case GPIO_FUNC_PWM: return gpio == sim::pins::kDividerOut || gpio == sim::pins::kDividerIn;
    default: return false;
  }
}

// Used for messages only. The switch has no default, so a value that is none of the listed
// functions reaches the "?" at the end.
const char* function_name(gpio_function_t fn) {
  switch (fn) {
    case GPIO_FUNC_XIP: return "XIP";
    case GPIO_FUNC_SPI: return "SPI";
    case GPIO_FUNC_UART: return "UART";
    case GPIO_FUNC_I2C: return "I2C";
    case GPIO_FUNC_PWM: return "PWM";
    case GPIO_FUNC_SIO: return "SIO";
    case GPIO_FUNC_PIO0: return "PIO0";
    case GPIO_FUNC_PIO1: return "PIO1";
    case GPIO_FUNC_GPCK: return "GPCK";
    case GPIO_FUNC_USB: return "USB";
    case GPIO_FUNC_NULL: return "NULL";
  }
  return "?";
}

// Reports a missing pin and returns false; stopping is left to the caller. gpio_set_function()
// returns at once, while the two pwm_gpio_ lookups only want the report.
bool gpio_exists(sim::Board& b, const char* call, uint gpio) {
  if (gpio < static_cast<uint>(sim::pins::kPinCount)) return true;
  b.diag().rejected("gpio", std::string(call) + ": GPIO" + std::to_string(gpio) +
                                " does not exist (GPIO0 to GPIO29)");
  return false;
}

bool slice_exists(sim::Board& b, const char* call, uint slice_num) {
  if (slice_num < sim::kPwmSlices) return true;
  b.diag().rejected("pwm", std::string(call) + ": slice " + std::to_string(slice_num) +
                               " does not exist (slices 0 to 7)");
  return false;
}
}  // namespace

uint pwm_gpio_to_slice_num(uint gpio) {
  // The result is not used: the function has to return some number, so a missing pin is reported
  // and the slice is worked out all the same.
  gpio_exists(board(), "pwm_gpio_to_slice_num", gpio);
  return sim::pwm_slice_of(static_cast<int>(gpio));
}

uint pwm_gpio_to_channel(uint gpio) {
  gpio_exists(board(), "pwm_gpio_to_channel", gpio);
  // Even pins are channel A (0), odd ones channel B (1): GPIO14 gives 0 and GPIO15 gives 1.
  return gpio & 1u;
}

void gpio_set_function(uint gpio, gpio_function_t fn) {
  sim::Board& b = board();
  b.act(sim::cost::kGpioFunction);
  if (!gpio_exists(b, "gpio_set_function", gpio)) return;
  // Only a report, not a refusal: the pin is switched below in any case, so it no longer serves
  // its former function.
  if (!function_modelled(gpio, fn)) {
    b.diag().unmodelled("gpio", std::string("gpio_set_function: GPIO_FUNC_") + function_name(fn) + " on GPIO" +
                                    std::to_string(gpio) + " leads nowhere the board models");
  }
  b.gpio().set_function(static_cast<int>(gpio), to_sim(fn));
  // Comes after set_function(), so that the PWM model is updated with the pin's new function in
  // place.
  b.pwm().update();
}

void pwm_set_enabled(uint slice_num, bool enabled) {
  sim::Board& b = board();
  b.act(sim::cost::kPwmRegister);
  if (!slice_exists(b, "pwm_set_enabled", slice_num)) return;
  // Read, change one field, write back: EN shares the register with DIVMODE and others, which have
  // to keep their values.
  uint32_t csr = b.pwm().slice(slice_num).csr;
  b.pwm().write_csr(slice_num, sim::pwm_csr::EN.put(csr, enabled ? 1 : 0));
}

void pwm_set_clkdiv_mode(uint slice_num, enum pwm_clkdiv_mode mode) {
  sim::Board& b = board();
  b.act(sim::cost::kPwmRegister);
  if (!slice_exists(b, "pwm_set_clkdiv_mode", slice_num)) return;
  // A C enum can carry a number that is none of its names, so the range is checked before the
  // value goes into the two-bit field.
  if (static_cast<uint32_t>(mode) > sim::pwm_csr::DIVMODE.max()) {
    b.diag().rejected("pwm", "pwm_set_clkdiv_mode: mode " + std::to_string(static_cast<int>(mode)) +
                                 " is no DIVMODE (0 to 3)");
    return;
  }
  uint32_t csr = b.pwm().slice(slice_num).csr;
  b.pwm().write_csr(slice_num, sim::pwm_csr::DIVMODE.put(csr, static_cast<uint32_t>(mode)));
}

void pwm_set_clkdiv_int_frac(uint slice_num, uint8_t integer, uint8_t fract) {
  sim::Board& b = board();
  b.act(sim::cost::kPwmRegister);
  if (!slice_exists(b, "pwm_set_clkdiv_int_frac", slice_num)) return;
  // The parameter is a uint8_t but the field has four bits, so 16 to 255 can be passed and are
  // refused. The integer part needs no check, as its field is eight bits wide.
  if (fract > sim::pwm_div::FRAC.max()) {
    b.diag().rejected("pwm", "pwm_set_clkdiv_int_frac: fract " + std::to_string(fract) +
                                 " does not fit DIV.FRAC (0 to 15)");
    return;
  }
  // Built up from 0, not from the old register, because both fields are replaced. The divider is
  // integer + fract / 16: 4 and 8 divide the clock by 4.5.
  b.pwm().write_div(slice_num, sim::pwm_div::FRAC.put(sim::pwm_div::INT.put(0, integer), fract));
}

void pwm_set_wrap(uint slice_num, uint16_t wrap) {
  sim::Board& b = board();
  b.act(sim::cost::kPwmRegister);
  if (!slice_exists(b, "pwm_set_wrap", slice_num)) return;
  // The counter runs from 0 up to and including wrap, so a free-running period is wrap + 1 counts:
  // 999 gives 1000.
  b.pwm().write_top(slice_num, wrap);
}

void pwm_set_chan_level(uint slice_num, uint chan, uint16_t level) {
  sim::Board& b = board();
  b.act(sim::cost::kPwmRegister);
  if (!slice_exists(b, "pwm_set_chan_level", slice_num)) return;
  if (chan != PWM_CHAN_A && chan != PWM_CHAN_B) {
    b.diag().rejected("pwm", "pwm_set_chan_level: channel " + std::to_string(chan) +
                                 " does not exist (PWM_CHAN_A 0, PWM_CHAN_B 1)");
    return;
  }
  // Both channels' levels live in this one register. It is read first so that setting one channel
  // leaves the other's level as it was.
  uint32_t cc = b.pwm().slice(slice_num).cc;
  cc = (chan == PWM_CHAN_B ? sim::pwm_cc::B : sim::pwm_cc::A).put(cc, level);
  b.pwm().write_cc(slice_num, cc);
}
