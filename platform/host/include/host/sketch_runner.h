// Runs the sketch on the simulated board of this process.
#pragma once

#include "sim/board.h"

namespace host {

// setup() once, then loop() for ever, until the board's time runs out: how the
// power-up ended. The board is left for its runner to finish.
sim::RunEnded run_sketch();

}  // namespace host
