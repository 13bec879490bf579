// The frequency editor, one namespace at a time on an in-process board: the knob
// step, the digit cursor, entering the mode, and the button reader.
#include <gtest/gtest.h>

#include "sketch_parts.h"

namespace {

using sim::kNsPerMs;

// A push of the whole frame: 1024 bytes in transactions of at most 32 (31 data
// bytes after the control byte), 9 bits a byte with the address, at 400 kHz,
// with a millisecond for the window commands.
constexpr double kPushUs = 34 * (33 * 9 + 2) * 2.5 + 1000;

std::vector<std::string> setting_texts(const test::UnitBoard& ub) {
  std::vector<std::string> out;
  for (const auto& e : ub.of("text")) {
    if (e.str("font") == "FreeSans9pt7b") out.push_back(e.str("s"));
  }
  return out;
}

// Runs editor passes until one acts on the knob (or a second has gone by).
void pass_until_step(uint32_t& frequency) {
  int32_t before = freqLoop::pos;
  sim::Board& b = sim::Board::get();
  // The loop reads the board's clock itself, which no pass log sees: one
  // millisecond at a time, as the fast-forward went before it learnt to go further.
  b.keep_to_single_milliseconds(true);
  while (freqLoop::pos == before && b.now() < sim::seconds(1)) freqLoop::now(frequency);
  ASSERT_NE(freqLoop::pos, before) << "the editor never saw the knob move";
}

// Clockwise raises the digit under the cursor, anticlockwise lowers it.
struct StepCase {
  const char* name;
  uint32_t from;
  int cursor;
  const char* turn;
  uint32_t to;
  int cursor_after;
  bool notice;  // "Error > 160MHz" with the red LED
};

const StepCase kSteps[] = {
    {"down at 0 stays 0, cursor back to the units", 0, 3, "ccw", 0, 0, false},
    {"up to the top exactly", 159999999, 0, "cw", 160000000, 0, false},
    {"up past the top is clamped", 160000000, 0, "cw", 160000000, 0, true},
    {"top digit up is clamped", 100000000, 8, "cw", 160000000, 8, true},
    {"10 kHz down to 0", 10000, 4, "ccw", 0, 0, false},
    {"1 kHz down to 0", 1000, 3, "ccw", 0, 0, false},
    {"1 kHz down by 100", 1000, 2, "ccw", 900, 2, false},
    {"a shorter value keeps a cursor it still reaches", 10000, 0, "ccw", 9999, 0, false},
    {"the cursor jumps onto the leading digit", 10500, 4, "ccw", 500, 2, false},
    {"a cursor left one past the leading digit moves onto it", 15000, 4, "ccw", 5000, 3, false},
    {"a step down larger than the value stops at 0", 500, 3, "ccw", 0, 0, false},
    {"the cursor may stand on a leading zero", 5, 6, "cw", 1000005, 6, false},
    {"below 8 kHz while editing is allowed", 8000, 3, "ccw", 7000, 3, false},
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class EditorStep : public testing::TestWithParam<StepCase> {};

TEST_P(EditorStep, AppliesOneDetentToTheDigitUnderTheCursor) {
  const StepCase& c = GetParam();
  test::UnitBoard& ub = test::fresh_board(std::string("10ms knob ") + c.turn + " 1\n", sim::seconds(10));
  test::bring_up_sketch_parts();
  uint32_t frequency = c.from;
  underScore::underscorePosition = c.cursor;
  pass_until_step(frequency);

  EXPECT_EQ(frequency, c.to);
  EXPECT_EQ(underScore::underscorePosition, c.cursor_after);
  ASSERT_FALSE(setting_texts(ub).empty());
  EXPECT_EQ(setting_texts(ub).back(), test::setting_text(c.to));
  // The output follows every step, except to 0, which is no frequency.
  EXPECT_EQ(test::pll_resets(ub.events()), c.to != 0 ? 1 : 0);

  bool noticed = false;
  for (const auto& e : ub.of("text")) noticed |= e.str("s") == "Error > 160MHz";
  EXPECT_EQ(noticed, c.notice);
  auto leds = ub.of("led");
  if (c.notice) {
    ASSERT_EQ(leds.size(), 2u);
    EXPECT_EQ(leds[0].str("rgb"), "#ff0000");
    EXPECT_EQ(leds[1].str("rgb"), "#005000");
    double held = double(leds[1].t - leds[0].t);
    EXPECT_GE(held, 3000e3) << "red while the notice stands 3000 ms";
    EXPECT_LE(held, 3000e3 + 2 * kPushUs + 1e3) << "and the pushes around it, no more";
  } else {
    EXPECT_TRUE(leds.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorStep, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<StepCase>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) n += isalnum(*p) ? *p : '_';
                           return n;
                         });

TEST(EditorStep, ReturnsAtOnceWhenTheKnobHasNotMoved) {
  test::UnitBoard& ub = test::fresh_board("", sim::seconds(1));
  test::bring_up_sketch_parts();
  ub.lines.clear();
  uint32_t frequency = 10000000;
  ub.board->act(0);  // a fresh look, not the idle skip of a polling loop
  sim::Nanos t0 = ub.board->now();
  freqLoop::now(frequency);
  EXPECT_LT(ub.board->now() - t0, sim::us(1));
  EXPECT_EQ(frequency, 10000000u);
  EXPECT_TRUE(ub.lines.empty());
}

TEST(EditorStep, TakesOneStepPerPassHoweverFarTheKnobWent) {
  // Only the editor ticks the kit in the firmware; here the count is made to
  // move three detents anticlockwise before the editor looks.
  test::UnitBoard& ub = test::fresh_board("10ms knob ccw 3 every 5ms\n", sim::seconds(1));
  test::bring_up_sketch_parts();
  // The loop reads the board's clock itself, which no pass log sees: one
  // millisecond at a time, as the fast-forward went before it learnt to go further.
  ub.board->keep_to_single_milliseconds(true);
  while (ub.board->now() < 100 * kNsPerMs) encoder.tick();
  ASSERT_EQ(encoder.getPosition(), freqLoop::pos + 3);
  uint32_t frequency = 5000;
  underScore::underscorePosition = 3;
  freqLoop::now(frequency);
  EXPECT_EQ(frequency, 4000u);
  EXPECT_EQ(freqLoop::rotate, -1);
  freqLoop::now(frequency);
  EXPECT_EQ(frequency, 4000u) << "the count has not moved since";
}

TEST(UnderScore, MovesOneDigitLeftAndFromTheTopBackToTheUnits) {
  test::fresh_board();
  test::bring_up_sketch_parts();
  underScore::underscorePosition = 7;
  underScore::set();
  EXPECT_EQ(underScore::underscorePosition, 8);
  underScore::set();
  EXPECT_EQ(underScore::underscorePosition, 0);
}

TEST(FreqSetup, StartsFromTheSavedValueWithTheCursorOnTheUnits) {
  test::UnitBoard& ub = test::fresh_board("eeprom 40 1F 00 00\n");
  test::bring_up_sketch_parts();
  uint32_t frequency = 123456;
  underScore::underscorePosition = 5;
  freqSetup::now(frequency);
  EXPECT_EQ(frequency, 8000u);
  EXPECT_EQ(underScore::underscorePosition, 0);
  EXPECT_EQ(setting_texts(ub).back(), "000.008.000");
  EXPECT_EQ(test::pll_resets(ub.events()), 0) << "entering the mode leaves the output alone";
  // The cursor is drawn: a line under the units digit, and nowhere else.
  for (int x = 5; x < 111; ++x) {
    EXPECT_EQ(display.getPixel(x, 40), x >= 96 && x <= 103) << "x " << x;
  }
}

// The press starts at 1 ms; the reader takes 50 ms to debounce before it times.
TEST(Pressed, ShortUpTo1000msAfterTheDebounceLongBeyond) {
  struct Case {
    const char* hold;
    int result;
  } cases[] = {
      {"20ms", 1},    // let go during the debounce wait: still a press
      {"200ms", 1},   // a tap
      {"1050ms", 1},  // 1000 ms after the wait
      {"1051ms", 2},
      {"3s", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hold);
    test::fresh_board(std::string("1ms button hold ") + c.hold + "\n", sim::seconds(5));
    test::bring_up_sketch_parts();
    int r = 0;
    while (r == 0) r = pressed::low();
    EXPECT_EQ(r, c.result);
  }
}

TEST(Pressed, NoPressReturnsAtOnce) {
  test::UnitBoard& ub = test::fresh_board("", sim::seconds(1));
  test::bring_up_sketch_parts();
  ub.board->act(0);  // a fresh look, not the idle skip of a polling loop
  sim::Nanos t0 = ub.board->now();
  EXPECT_EQ(pressed::low(), 0);
  EXPECT_LT(ub.board->now() - t0, sim::us(1)) << "no 50 ms wait without a press";
}

}  // namespace
