// A fresh simulated board in the test's own process, for unit tests that call
// one namespace of the firmware or one model directly.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/trace_reader.h"

namespace test {

struct UnitBoard {
  sim::Board* board = nullptr;
  std::vector<std::string> lines;  // the trace as written

  std::vector<sim::TraceEvent> events() const;
  std::vector<sim::TraceEvent> of(const std::string& ev) const;
};

// Installs a new board for `scenario` (which may be "") powered up at 0; its
// power-up lasts until `until` (then the firmware call under test is ended by
// sim::RunEnded). The trace is kept in memory.
UnitBoard& fresh_board(const std::string& scenario = "", sim::Nanos until = sim::kForever);
// The same, with the board's configuration changed before it is made (e.g. page_push).
UnitBoard& fresh_board(const std::string& scenario, sim::Nanos until,
                       const std::function<void(sim::BoardConfig&)>& adjust);

}  // namespace test
