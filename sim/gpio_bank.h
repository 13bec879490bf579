// The RP2040's 30 GPIO pins: function, direction, pulls and levels.
#pragma once
#include <array>
#include <cstdint>

#include "sim/hardware_map.h"

namespace sim {

class Board;

enum class PinFunction : uint8_t { kNull, kSio, kUart, kI2c, kPwm, kOther };

class GpioBank {
 public:
  explicit GpioBank(Board& board) : board_(board) {}

  // pinMode: the pin becomes a software (SIO) pin with this direction and pull.
  void set_mode(int pin, bool output, bool pull_up, bool pull_down);
  void set_function(int pin, PinFunction fn);
  void write(int pin, bool level);  // the firmware drives an output
  // A device outside the chip pulls the pin to a level (0 or 1), or lets go (-1).
  void drive_external(int pin, int level);

  // The level at the pin, as digitalRead sees it (inline: the firmware polls it).
  int read(int pin) const {
    const Pin& p = pins_.at(pin);
    return level_of(p.fn, p.output, p.out_level, p.external, p.pull_up, p.pull_down);
  }
  PinFunction function(int pin) const { return pins_.at(pin).fn; }
  bool is_output(int pin) const { return pins_.at(pin).fn == PinFunction::kSio && pins_.at(pin).output; }
  const char* mode_name(int pin) const;

  void power_on();  // every pin back to its reset state

 private:
  struct Pin {
    PinFunction fn = PinFunction::kNull;
    bool output = false;
    bool pull_up = false;
    bool pull_down = true;  // the RP2040's reset state
    bool out_level = false;
    int8_t external = -1;
  };
  static int level_of(PinFunction fn, bool output, bool out_level, int external, bool pull_up,
                      bool pull_down) {
    if (fn == PinFunction::kSio && output) return out_level ? 1 : 0;
    if (external >= 0) return external;
    if (fn == PinFunction::kUart || fn == PinFunction::kI2c) return 1;  // idle lines are high
    if (pull_up) return 1;
    if (pull_down) return 0;
    return 0;  // a floating input reads low here
  }
  void changed(int pin, const Pin& before);

  Board& board_;
  std::array<Pin, pins::kPinCount> pins_{};
};

}  // namespace sim
