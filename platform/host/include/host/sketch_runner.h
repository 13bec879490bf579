// Runs the sketch on the simulated board of this process.
#pragma once

namespace host {

// setup() once, then loop() for ever, until the board's time runs out; returns 0.
int run_sketch();

}  // namespace host
