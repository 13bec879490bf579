// Whichever way the kit pushes (the whole buffer, or only the pages that
// changed), the panel ends up holding the kit's buffer after every push.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "OLED.h"
#include "support/unit_board.h"

namespace {

// One screen action paired with the label that names it when a check fails. Both tests replay the
// same list in order on a fresh board: one compares the panel's memory with the kit's buffer after
// each step, the other runs the list once per push mode and compares the traffic and the frames.
struct Step {
  const char* what;
  std::function<void()> run;
};

// Every screen function that pushes, in an order the device can show them.
const std::vector<Step>& walk() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid. The
  // lambdas capture nothing, which lets one list serve several boards.
  static const std::vector<Step> steps = {
      {"start", [] { OLED::start(); }},
      {"fill 1", [] { OLED::fill(1); }},
      {"fill 7", [] { OLED::fill(7); }},
      {"thumb", [] { OLED::thumb(); }},
      {"main, show", [] { OLED::main(); OLED::show(10000000, false); }},
      {"time", [] { OLED::time("12:35:19"); }},
      {"time again", [] { OLED::time("12:35:20"); }},
      {"numberSats", [] { OLED::numberSats(9); }},
      {"volts", [] { OLED::volts("2.41"); }},
      {"temp", [] { OLED::temp("31"); }},
      {"showLock crossed", [] { OLED::showLock(true); }},
      {"showLock plain", [] { OLED::showLock(false); }},
      {"search", [] { OLED::search(); }},
      {"satNumber", [] { OLED::satNumber(2); }},
      {"waiting", [] { OLED::waitingClear(); OLED::waiting(30); }},
      {"noGPS", [] { OLED::noGPS(); }},
      {"setup", [] { OLED::setup(); }},
      {"show setting", [] { OLED::show(8000, true); }},
      {"underScore", [] { OLED::underScore(4); }},
      {"wrong", [] { OLED::wrong(false); }},
      {"freqSaved", [] { OLED::freqSaved(); }},
      {"error", [] { OLED::error(); }},
  };
  return steps;
}

size_t bytes_to_panel(const test::UnitBoard& b) {
  size_t n = 0;
  // The payload is hex text, two characters a byte, so "40ff" counts as 2. Commands and pixels are
  // counted alike.
  for (const auto& e : b.of("i2c"))
    if (e.str("addr") == "3c") n += e.str("w").size() / 2;
  return n;
}

class PushModes : public ::testing::TestWithParam<bool> {};

TEST_P(PushModes, PanelHoldsTheKitsBufferAfterEveryPush) {
  const bool page_push = GetParam();
  test::UnitBoard& b =
      test::fresh_board("", sim::kForever, [&](sim::BoardConfig& c) { c.page_push = page_push; });
  ASSERT_TRUE(OLED::check());
  for (const Step& s : walk()) {
    SCOPED_TRACE(s.what);
    s.run();
    const auto& ram = b.board->panel().ram();
    // Compares as many bytes as the panel's memory holds. The assert ends the test at the first
    // mismatch, because later steps draw on top of this state.
    ASSERT_TRUE(std::equal(ram.begin(), ram.end(), display.getBuffer()));
  }
}

TEST(PushModes, PagePushSendsFarLessForTheSameScreens) {
  size_t sent[2];
  std::vector<std::string> frames[2];
  for (int mode = 0; mode < 2; ++mode) {
    test::UnitBoard& b =
        test::fresh_board("", sim::kForever, [&](sim::BoardConfig& c) { c.page_push = mode == 1; });
    ASSERT_TRUE(OLED::check());
    for (const Step& s : walk()) s.run();
    // The totals and frames are copied out here, before the next pass asks for another fresh
    // board.
    sent[mode] = bytes_to_panel(b);
    for (const auto& f : b.of("frame")) frames[mode].push_back(f.str("hex"));
  }
  // Equal frame lists rule out a saving that comes from skipping a picture.
  EXPECT_EQ(frames[0], frames[1]) << "the same pictures in the same order";
  // Strictly less than half: against 10000 bytes for whole-buffer pushes, 4999 passes and 5000
  // fails.
  EXPECT_LT(sent[1] * 2, sent[0]);
}

INSTANTIATE_TEST_SUITE_P(Display, PushModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PagePush" : "WholeBuffer"; });

}  // namespace
