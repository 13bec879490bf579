// The loop control voltage on GPIO26 (ADC input 0), through the board's divider.
#pragma once
#include <cstdint>

#include "sim/device.h"

namespace sim {

class LoopVoltage : public Device {
 public:
  explicit LoopVoltage(Board& board) : Device(board) {}
  // The 12-bit conversion of the voltage now.
  uint16_t count();
  void apply(const Action&) override {}

 private:
  double volts_ = 2.0;
};

}  // namespace sim
