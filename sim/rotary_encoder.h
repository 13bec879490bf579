// The rotary encoder: two quadrature contacts to ground on GPIO7 and GPIO6.
#pragma once
#include "sim/device.h"
#include "sim/time.h"

namespace sim {

class RotaryEncoderKnob : public Device {
 public:
  explicit RotaryEncoderKnob(Board& board) : Device(board) {}
  void apply(const Action& a) override;
  void power_on() override;
};

}  // namespace sim
