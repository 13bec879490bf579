#include "sim/die_temperature.h"

#include <cmath>

#include "sim/board.h"
#include "sim/device_parsers.h"

namespace sim {

bool parse_temp_action(Action& a, std::string* err) {
  *err = expected(a, "a temp action (the die temperature is not modelled yet)");
  return false;
}

uint16_t DieTemperature::raw() {
  // The sensor gives 0.706 V at 27 C and falls 1.721 mV per degree.
  double v = 0.706 - (celsius_ - 27.0) * 0.001721;
  double r = std::round(v * 4096 / 3.3);
  return static_cast<uint16_t>(r < 0 ? 0 : r > 4095 ? 4095 : r);
}

}  // namespace sim
