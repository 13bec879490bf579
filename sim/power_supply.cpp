/*
 * Turns a `power` line into an action; a verb or arguments that do not fit leave the result empty.
 */
#include "sim/power_supply.h"

namespace sim {

std::optional<PowerAction> parse_power_action(const DeviceLine& l, std::string* err) {
  std::optional<PowerAction> out;
  if (l.verb == "off" && l.args.empty()) out = PowerOff{};
  if (l.verb == "on" && l.args.empty()) out = PowerOn{};
  if (l.verb == "cycle") {
    PowerCycle c;
    // A bare `cycle` keeps the default; a given duration must be above 0.
    if (l.args.empty() || (l.args.size() == 1 && parse_duration(l.args[0], &c.off_for) && c.off_for > 0)) {
      out = c;
    }
  }
  if (out && !l.timed) {
    *err = "`power` needs a time, such as `14s power cycle`";
    return std::nullopt;
  }
  if (!out) *err = expected(l, "`power off`, `power on` or `power cycle [DURATION]` (off for 500ms unless given)");
  return out;
}

}  // namespace sim
