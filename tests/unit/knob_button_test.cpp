// The knob and the button as the firmware's pins see them: quadrature from two
// contacts, the timing of turns and presses, contact bounce, and the scenario
// lines that ask for them.
#include <gtest/gtest.h>

#include <Arduino.h>
#include <RotaryEncoder.h>

#include "sim/board.h"
#include "support/unit_board.h"

namespace {

using sim::kNsPerMs;
using sim::kNsPerUs;

// (pin, level) changes of the trace, with their times in microseconds.
struct PinChange {
  uint64_t t;
  int pin, level;
  bool operator==(const PinChange& o) const { return t == o.t && pin == o.pin && level == o.level; }
};
std::ostream& operator<<(std::ostream& os, const PinChange& c) {
  return os << "{" << c.t << "us GPIO" << c.pin << "=" << c.level << "}";
}

std::vector<PinChange> pin_changes(const test::UnitBoard& ub, std::initializer_list<int> pins) {
  std::vector<PinChange> out;
  for (const auto& e : ub.of("gpio")) {
    int pin = static_cast<int>(e.num("pin"));
    for (int p : pins) {
      if (p == pin && e.str("mode") == "input_pullup") out.push_back({e.t, pin, static_cast<int>(e.num("level"))});
    }
  }
  return out;
}

// The pins pulled up as the firmware sets them, and the trace from then on.
void pins_up(test::UnitBoard& ub) {
  for (int pin : {6, 7, 8}) pinMode(pin, INPUT_PULLUP);
  ub.lines.clear();
}

// The encoder kit as the firmware sets it up, ticked without a pause until `until`.
long kit_count_after(const std::string& scenario, sim::Nanos until) {
  test::UnitBoard& ub = test::fresh_board(scenario, until + sim::seconds(1));
  RotaryEncoder kit(7, 6, RotaryEncoder::LatchMode::FOUR3);
  // The loop reads the board's clock itself, which no pass log sees: one
  // millisecond at a time, as the fast-forward went before it learnt to go further.
  ub.board->keep_to_single_milliseconds(true);
  while (ub.board->now() < until) kit.tick();
  return kit.getPosition();
}

TEST(Knob, ClockwiseClosesAFirstAndLowersTheKitsCount) {
  test::UnitBoard& ub = test::fresh_board("1ms knob cw 1\n", sim::seconds(1));
  pins_up(ub);
  ub.board->advance_to(100 * kNsPerMs);
  // 1 ms apart: A closes, B closes, A opens, B opens; the kit reads 3 2 0 1 3.
  std::vector<PinChange> want = {{1000, 7, 0}, {2000, 6, 0}, {3000, 7, 1}, {4000, 6, 1}};
  EXPECT_EQ(pin_changes(ub, {6, 7}), want);

  EXPECT_EQ(kit_count_after("1ms knob cw 3\n", 400 * kNsPerMs), -3);
  EXPECT_EQ(kit_count_after("1ms knob ccw 3\n", 400 * kNsPerMs), 3);
}

TEST(Knob, TurnsKeepTheirTimingAndQueueInOrder) {
  // Detents 150 ms apart by default (a pace the editor follows); a second turn
  // waits for the first; the button is another device and goes at its own time.
  test::UnitBoard& ub = test::fresh_board(
      "1ms knob cw 2\n10ms knob ccw 1 every 20ms transitions 2ms\n20ms button tap\n", sim::seconds(1));
  pins_up(ub);
  ub.board->advance_to(400 * kNsPerMs);
  std::vector<PinChange> want = {
      {1000, 7, 0},   {2000, 6, 0},   {3000, 7, 1},   {4000, 6, 1},    // cw, detent 1
      {20000, 8, 0},                                                     // the tap
      {151000, 7, 0}, {152000, 6, 0}, {153000, 7, 1}, {154000, 6, 1},  // cw, detent 2
      {220000, 8, 1},
      {301000, 6, 0}, {303000, 7, 0}, {305000, 6, 1}, {307000, 7, 1},  // ccw, after the cw
  };
  EXPECT_EQ(pin_changes(ub, {6, 7, 8}), want);
}

TEST(Knob, SpunFastTheTransitionsSpreadEvenly) {
  test::UnitBoard& ub = test::fresh_board("1ms knob cw 1 every 2ms\n", sim::seconds(1));
  pins_up(ub);
  ub.board->advance_to(10 * kNsPerMs);
  std::vector<PinChange> want = {{1000, 7, 0}, {1500, 6, 0}, {2000, 7, 1}, {2500, 6, 1}};
  EXPECT_EQ(pin_changes(ub, {6, 7}), want);
}

TEST(Knob, ABouncingContactStillCountsEachDetentOnce) {
  EXPECT_EQ(kit_count_after("knob bounce 400us\n1ms knob cw 5\n", 800 * kNsPerMs), -5);
  EXPECT_EQ(kit_count_after("knob bounce 400us\n1ms knob ccw 5 every 10ms transitions 2ms\n",
                            400 * kNsPerMs),
            5);
}

TEST(Button, HeldLowWhilePressedWithAFixedChatterOnEachChange) {
  test::UnitBoard& ub = test::fresh_board("button bounce 1ms\n10ms button hold 100ms\n", sim::seconds(1));
  pins_up(ub);
  ub.board->advance_to(200 * kNsPerMs);
  // Each change chatters four times, shorter each time, and rests 1 ms after it.
  std::vector<PinChange> want = {
      {10000, 8, 0}, {10200, 8, 1}, {10400, 8, 0}, {10550, 8, 1}, {10700, 8, 0},
      {10800, 8, 1}, {10900, 8, 0}, {10960, 8, 1}, {11000, 8, 0},
      {110000, 8, 1}, {110200, 8, 0}, {110400, 8, 1}, {110550, 8, 0}, {110700, 8, 1},
      {110800, 8, 0}, {110900, 8, 1}, {110960, 8, 0}, {111000, 8, 1},
  };
  EXPECT_EQ(pin_changes(ub, {8}), want);
  EXPECT_FALSE(ub.board->button().pressed());
}

TEST(Button, APressQueuedBehindAnotherComesAfterTheButtonWasUp) {
  test::UnitBoard& ub = test::fresh_board("1ms button tap\n100ms button tap\n", sim::seconds(1));
  pins_up(ub);
  ub.board->advance_to(600 * kNsPerMs);
  std::vector<PinChange> want = {{1000, 8, 0}, {201000, 8, 1}, {251000, 8, 0}, {451000, 8, 1}};
  EXPECT_EQ(pin_changes(ub, {8}), want);
}

TEST(KnobAndButtonLines, ATypoNamesTheLineAndWhatWasExpected) {
  struct Case {
    const char* line;
    const char* says;
  } cases[] = {
      {"1s knob cw", "the number of detents"},
      {"1s knob cw 0", "the number of detents"},
      {"1s knob cw three", "the number of detents"},
      {"1s knob cw 3 every", "`every DURATION`"},
      {"1s knob cw 3 every 0ms", "`every DURATION`"},
      {"1s knob cw 3 every 20", "`every DURATION`"},
      {"1s knob cw 3 every 20ms every 30ms", "each once"},
      {"1s knob cw 3 often", "`every DURATION`"},
      {"1s knob cw 3 every 3ms transitions 1ms", "3 x `transitions` must be less than `every`"},
      {"1s knob spin 3", "`knob cw N` or `knob ccw N`"},
      {"knob bounce", "`knob bounce DURATION`"},
      {"knob bounce 2", "`knob bounce DURATION`"},
      {"button bounce", "`button bounce DURATION`"},
      {"1s button hold 0ms", "`button hold DURATION`"},
      {"knob cw 3", "needs a time"},
      {"button tap", "needs a time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    sim::Scenario sc;
    sim::ScenarioError err;
    ASSERT_FALSE(sim::parse_scenario(std::string("end 5s\n") + c.line + "\n", "t.txt", &sc, &err));
    EXPECT_EQ(err.line, 2);
    EXPECT_NE(err.message.find(c.says), std::string::npos) << err.format();
  }
}

}  // namespace
