// What the board's core does after static initialisation: setup() once, then
// loop() for ever, until the board's time is up.
#include "host/sketch_runner.h"

#include <Arduino.h>

#include "sim/board.h"

namespace host {

int run_sketch() {
  sim::Board& board = sim::Board::get();
  try {
    setup();
    for (;;) loop();
  } catch (const sim::RunEnded& how) {
    board.finish(how);
  }
  return board.flash_save_error().empty() ? 0 : 1;
}

}  // namespace host
