// The devices a scenario may name, one row each: its name, its parser, where
// its actions go on the board, and the line `skyref-sim help scenario` shows.
// The scenario parser, the board and the help all read this one table
// (CONTRIBUTING.md: adding a device).
#pragma once
#include <any>
#include <string>
#include <vector>

#include "sim/scenario.h"

namespace sim {

struct ScenarioDevice {
  const char* name;
  const char* about;    // what it is, for the help
  const char* actions;  // the forms its lines take after the name, split by " | "
  // The line's typed action into *what, or false with what was expected in *err.
  bool (*parse)(const DeviceLine& line, std::any* what, std::string* err);
  // Carries a parsed action out on the board's model (nullptr for `power`: the
  // supply belongs to the simulator command's timeline, not to one power-up).
  void (*apply)(Board& board, const std::any& what);
};

const std::vector<ScenarioDevice>& scenario_devices();
const ScenarioDevice* find_scenario_device(const std::string& name);

}  // namespace sim
