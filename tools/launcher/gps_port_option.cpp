/*
 * Gives the runners one help text and checks a scenario without changing it, stopping at the first
 * conflict; *err is written only on refusal.
 */
#include "tools/launcher/gps_port_option.h"

namespace skyref {

const char* const kGpsPortHelp =
    "  --gps-port DEVICE     a real receiver on the serial port DEVICE (such as /dev/ttyACM0)\n"
    "                        in place of the model, in real time (docs/real-ports.md)\n";

bool check_gps_port_use(const sim::Scenario& sc, double speed, std::string* err) {
  // Judged before the lines, so a run with both mistakes hears of the speed alone; 0.5 and 2 are
  // both refused.
  if (speed != 1) {
    *err = "--gps-port runs the board in real time: a real receiver keeps its own time, so --speed must be 1";
    return false;
  }
  for (const sim::Action& a : sc.actions) {
    if (a.device != "gps") continue;
    *err = sc.path + ":" + std::to_string(a.line) +
           ": `gps` lines act on the receiver model, and --gps-port puts a real receiver in its place "
           "(leave out the line or the option)";
    return false;
  }
  return true;
}

}  // namespace skyref
