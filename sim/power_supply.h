// The board's supply. A power change ends one power-up of the firmware and
// starts another, so the simulator command reads these lines (its power
// timeline); no model on the board takes them.
#pragma once
#include <optional>
#include <string>
#include <variant>

#include "sim/scenario.h"
#include "sim/time.h"

namespace sim {

struct PowerOff {};
struct PowerOn {};
struct PowerCycle {
  Nanos off_for = 500 * kNsPerMs;
};
using PowerAction = std::variant<PowerOff, PowerOn, PowerCycle>;

std::optional<PowerAction> parse_power_action(const DeviceLine& l, std::string* err);

}  // namespace sim
