// What the fuzz targets share: a check that stops the run with a message (libFuzzer
// then keeps the input as a crash), and a board for each input: a new one, or one
// kept from input to input and brought back to its power-up state.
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

namespace detail {
inline sim::Board* kept = nullptr;  // the board kept_board hands out, if it is still installed
}  // namespace detail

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
  detail::kept = nullptr;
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
inline void drop_board() {
  detail::kept = nullptr;
  sim::Board::install(nullptr);
}

// A board as fresh_board(until) makes it, made once and kept from input to input:
// a new board costs more than a short input. Only for a target whose inputs touch
// nothing but what `restart` brings back to its state at power-up (the board's
// clock must not move); the target's reuse check (reuse_check.cpp) shows that B
// after A ends as B on a new board. drop_board() makes the next one new.
inline sim::Board& kept_board(sim::Nanos until, void (*restart)(sim::Board&)) {
  if (detail::kept) {
    restart(*detail::kept);
  } else {
    sim::Board& b = fresh_board(until);
    detail::kept = &b;
  }
  return *detail::kept;
}

// What the last input left behind, as text: what the target checks and the state
// of the parts of the board it used. Each target with a kept board defines it, for
// its reuse check.
std::string outcome();

}  // namespace fuzz
