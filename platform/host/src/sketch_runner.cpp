// What the board's core does after static initialisation: setup() once, then
// loop() for ever, until the board's time is up.
#include "host/sketch_runner.h"

#include <Arduino.h>

namespace host {

sim::RunEnded run_sketch() {
  try {
    setup();
    for (;;) loop();
  } catch (const sim::RunEnded& how) {
    return how;
  }
}

}  // namespace host
