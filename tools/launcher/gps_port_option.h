// --gps-port DEVICE, for every board runner (run, the live board, the browser
// board): a real receiver on a serial port in place of the model.
#pragma once
#include <string>

#include "sim/scenario.h"

namespace skyref {

// What the option's help says, the same for every runner.
extern const char* const kGpsPortHelp;

// The scenario's receiver lines (`gps ...`) act on the model, which a real
// receiver replaces: refused, naming the first. A speed other than real time
// is refused too: a real receiver keeps its own time.
bool check_gps_port_use(const sim::Scenario& sc, double speed, std::string* err);

}  // namespace skyref
