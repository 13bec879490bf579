/*
 * Changes the pins' state and reports what shows of it. Each setter copies the pin, alters it and
 * hands the copy to changed(), which compares the two and records only a difference.
 */
#include "sim/gpio_bank.h"

#include "sim/board.h"

namespace sim {

const char* GpioBank::mode_name(int pin) const {
  const Pin& p = pins_.at(pin);
  switch (p.fn) {
    case PinFunction::kNull: return "null";
    case PinFunction::kUart: return "uart";
    case PinFunction::kI2c: return "i2c";
    case PinFunction::kPwm: return "pwm";
    case PinFunction::kOther: return "other";
    case PinFunction::kSio: break;
  }
  if (p.output) return "output";
  if (p.pull_up) return "input_pullup";
  if (p.pull_down) return "input_pulldown";
  return "input";
}

void GpioBank::changed(int pin, const Pin& before) {
  const Pin& p = pins_[pin];
  int old_level = level_of(before.fn, before.output, before.out_level, before.external,
                           before.pull_up, before.pull_down);
  bool mode_changed = before.fn != p.fn || before.output != p.output ||
                      before.pull_up != p.pull_up || before.pull_down != p.pull_down;
  if (old_level != read(pin)) {
    if (VcdWriter* v = board_.vcd()) v->pin(board_.now(), pin, read(pin));
  }
  // A new mode is traced even at an unchanged level: an undriven pin going from reset to input
  // with pull-down reads 0 both times.
  if (mode_changed || old_level != read(pin)) {
    board_.trace().gpio(board_.now(), pin, mode_name(pin), read(pin));
  }
}

void GpioBank::set_mode(int pin, bool output, bool pull_up, bool pull_down) {
  // at() throws for a pin outside the array before anything changes, so the unchecked index below
  // stays in range.
  Pin before = pins_.at(pin);
  Pin& p = pins_[pin];
  p.fn = PinFunction::kSio;
  p.output = output;
  p.pull_up = pull_up;
  p.pull_down = pull_down;
  changed(pin, before);
}

void GpioBank::set_function(int pin, PinFunction fn) {
  Pin before = pins_.at(pin);
  pins_[pin].fn = fn;
  changed(pin, before);
}

void GpioBank::write(int pin, bool level) {
  Pin before = pins_.at(pin);
  // Kept in any mode: on an input it records nothing, but shows once set_mode() makes the pin an
  // output.
  pins_[pin].out_level = level;
  changed(pin, before);
}

void GpioBank::drive_external(int pin, int level) {
  Pin before = pins_.at(pin);
  pins_[pin].external = static_cast<int8_t>(level);
  changed(pin, before);
}

// Bypasses changed(), so the reset itself enters neither trace nor VCD.
void GpioBank::power_on() {
  for (auto& p : pins_) {
    int8_t ext = p.external;  // what is wired outside stays as it is
    p = Pin{};
    p.external = ext;
  }
}

}  // namespace sim
