/*
 * Builds a simulated board inside the test process and collects its trace lines in memory.
 * fresh_board parses the scenario, fills in the configuration, swaps the installed board and
 * returns the one UnitBoard that all calls share, so a reference from an earlier call shows the
 * new board and its lines. events() parses those lines afresh at each call.
 */
#include "support/unit_board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace test {

namespace {
UnitBoard g_unit;
}

std::vector<sim::TraceEvent> UnitBoard::events() const {
  std::vector<sim::TraceEvent> out;
  std::string err;
  for (const auto& l : lines) {
    sim::TraceEvent e;
    if (sim::parse_trace_line(l, &e, &err)) {
      out.push_back(std::move(e));
    } else {
      ADD_FAILURE() << "a trace line that does not read (" << err << "): " << l;
    }
  }
  return out;
}

std::vector<sim::TraceEvent> UnitBoard::of(const std::string& ev) const {
  std::vector<sim::TraceEvent> out;
  for (auto& e : events()) {
    if (e.ev == ev) out.push_back(e);
  }
  return out;
}

UnitBoard& fresh_board(const std::string& scenario, sim::Nanos until) {
  return fresh_board(scenario, until, nullptr);
}

UnitBoard& fresh_board(const std::string& scenario, sim::Nanos until,
                       const std::function<void(sim::BoardConfig&)>& adjust) {
  sim::BoardConfig cfg;
  sim::ScenarioError err;
  if (!sim::parse_scenario(scenario, "unit-test", &cfg.scenario, &err)) {
    fprintf(stderr, "bad test scenario: %s\n", err.format().c_str());
    abort();
  }
  cfg.until = until;
  // Runs after the scenario and `until` are set, so it can override either.
  if (adjust) adjust(cfg);
  g_unit.lines.clear();
  // The listener must be in place before the power-up is recorded, so the board
  // is made with tracing to memory from the start.
  sim::Board::install(nullptr);
  auto board = std::make_unique<sim::Board>(std::move(cfg), [](const std::string& line) {
    g_unit.lines.push_back(line);
  });
  // Taken before the move below, which leaves the unique_ptr empty; UnitBoard does not own the
  // board.
  g_unit.board = board.get();
  sim::Board::install(std::move(board));
  return g_unit;
}

}  // namespace test
