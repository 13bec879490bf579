// The RP2040's temperature sensor behind ADC input 4.
#pragma once
#include <cstdint>

#include "sim/device.h"

namespace sim {

class DieTemperature : public Device {
 public:
  explicit DieTemperature(Board& board) : Device(board) {}
  // The 12-bit reading of the sensor now.
  uint16_t raw();
  void apply(const Action&) override {}

 private:
  double celsius_ = 25.0;
};

}  // namespace sim
