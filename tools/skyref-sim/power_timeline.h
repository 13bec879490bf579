// When the board has power, from a scenario's `power` lines.
#pragma once
#include <vector>

#include "sim/scenario.h"

namespace skyref {

struct PowerChange {
  sim::Nanos t;
  bool on;
};

// The scenario's power switching in time order (a cycle is an off and an on).
std::vector<PowerChange> power_changes(const sim::Scenario& sc);

// The first moment at or after `t` at which the power comes back on, given that
// it is off at `t`; false when it never does before `end`.
bool next_power_on(const std::vector<PowerChange>& changes, sim::Nanos t, sim::Nanos end,
                   sim::Nanos* on_at);
// The first moment after `t` at which the power goes off (kForever if never).
sim::Nanos next_power_off(const std::vector<PowerChange>& changes, sim::Nanos t);

}  // namespace skyref
