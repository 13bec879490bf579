#include "sim/loop_voltage.h"

#include <cmath>

#include "sim/board.h"
#include "sim/device_parsers.h"
#include "sim/hardware_map.h"

namespace sim {

bool parse_vc_action(Action& a, std::string* err) {
  *err = expected(a, "a vc action (the loop voltage is not modelled yet)");
  return false;
}

uint16_t LoopVoltage::count() {
  double c = std::round(volts_ / board_facts::kVoltsPerCount);
  return static_cast<uint16_t>(c < 0 ? 0 : c > 4095 ? 4095 : c);
}

}  // namespace sim
