/*
 * Turns a scenario's power actions into a list of on and off moments, and finds the next one of
 * either kind. Both searches return the first match, so they depend on the time order that
 * power_changes gives the list.
 */
#include "tools/skyref-sim/power_timeline.h"

#include <algorithm>

#include "sim/power_supply.h"

namespace skyref {

std::vector<PowerChange> power_changes(const sim::Scenario& sc) {
  std::vector<PowerChange> out;
  for (const auto& a : sc.actions) {
    const sim::PowerAction* p = a.as<sim::PowerAction>();
    if (!p) continue;
    std::visit(sim::Overloaded{
                   [&](const sim::PowerOff&) { out.push_back({a.t, false}); },
                   [&](const sim::PowerOn&) { out.push_back({a.t, true}); },
                   [&](const sim::PowerCycle& c) {
                     out.push_back({a.t, false});
                     out.push_back({a.t + c.off_for, true});
                   },
               },
               *p);
  }
  // A cycle at 5 s lasting 2 s adds its "on" at 7 s ahead of a later action at 6 s, so the list
  // needs sorting. Changes at the same time keep the scenario's order.
  std::stable_sort(out.begin(), out.end(),
                   [](const PowerChange& x, const PowerChange& y) { return x.t < y.t; });
  return out;
}

bool next_power_on(const std::vector<PowerChange>& changes, sim::Nanos t, sim::Nanos end,
                   sim::Nanos* on_at) {
  for (const auto& c : changes) {
    if (c.on && c.t >= t && c.t < end) {
      *on_at = c.t;
      return true;
    }
  }
  return false;
}

sim::Nanos next_power_off(const std::vector<PowerChange>& changes, sim::Nanos t) {
  for (const auto& c : changes) {
    // Strictly after t, so an "off" at the very moment a power-up starts does not end it at once.
    if (!c.on && c.t > t) return c.t;
  }
  return sim::kForever;
}

}  // namespace skyref
