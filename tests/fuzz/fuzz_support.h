// What the fuzz targets share: a check that stops the run with a message (libFuzzer
// then keeps the input as a crash), and a fresh board for each input.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "sim/board.h"

#define FUZZ_CHECK(cond, ...)                                                  \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      fprintf(stderr, __VA_ARGS__);                                            \
      fprintf(stderr, "\n");                                                   \
      abort();                                                                 \
    }                                                                          \
  } while (0)

namespace fuzz {

// A board powered up at 0 whose receiver says nothing: only what the target puts
// on the wire arrives. Its power-up ends at `until` (sim::RunEnded). The
// listener, if any, gets the trace lines of the kinds in `trace_kinds`.
inline sim::Board& fresh_board(sim::Nanos until, uint32_t clock_start = 0, uint32_t trace_kinds = 0,
                               std::function<void(const std::string&)> listener = nullptr) {
  static const sim::Scenario quiet = [] {
    sim::Scenario sc;
    sim::ScenarioError err;
    if (!sim::parse_scenario("gps silent\n", "fuzz", &sc, &err)) abort();
    return sc;
  }();
  sim::BoardConfig cfg;
  cfg.scenario = quiet;
  cfg.scenario.clock_start = clock_start;
  cfg.until = until;
  cfg.trace_kinds = trace_kinds;
  sim::Board::install(nullptr);
  auto board = std::make_unique<sim::Board>(std::move(cfg), std::move(listener));
  sim::Board& b = *board;
  sim::Board::install(std::move(board));
  return b;
}

// Drops the board, so that nothing of one input reaches the next.
inline void drop_board() { sim::Board::install(nullptr); }

}  // namespace fuzz
