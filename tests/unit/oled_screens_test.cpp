// The screens, judged by what reaches the panel model's RAM: each expected
// picture is drawn on a test canvas from the layout's own numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "OLED.h"
#include "support/panel_canvas.h"
#include "support/unit_board.h"

namespace {

using test::Canvas;
using test::panel_differs;

// The two icons as the layout gives them, row by row.
const uint8_t kPadlock[32] = {0x0F, 0x80, 0x10, 0x40, 0x27, 0x20, 0x48, 0x90, 0x50, 0x50, 0x50,
                              0x50, 0x7F, 0xF0, 0xC0, 0x18, 0xA7, 0x28, 0x88, 0x88, 0x88, 0x88,
                              0x85, 0x08, 0x85, 0x08, 0xA2, 0x28, 0xC0, 0x18, 0x7F, 0xF0};
// Two bytes make a row of sixteen pixels, the high bit leftmost. The first row, 0x00 0x10, lights
// only column 11, which is x 94 when the icon is drawn at (83, 21).
const uint8_t kThumb[32] = {0x00, 0x10, 0x00, 0x28, 0x00, 0x28, 0x00, 0x48, 0x00, 0x50, 0x00,
                            0x90, 0x01, 0x3E, 0xFA, 0x03, 0x8C, 0x05, 0x88, 0x03, 0x88, 0x05,
                            0x88, 0x03, 0x88, 0x05, 0xA8, 0x02, 0x8E, 0x06, 0xF9, 0xFC};

// Each test starts on a fresh board with `OLED::check()` already passed. `board_` points at the
// board that `test::fresh_board()` returned by reference, so the fixture borrows it and must not
// delete it.
class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = &test::fresh_board();
    ASSERT_TRUE(OLED::check());
  }
  // The trace holds what the board recorded since it was made, so a test takes a count before a
  // call and indexes from that count to see what the call added.
  size_t frames() const { return board_->of("frame").size(); }
  std::vector<sim::TraceEvent> texts() const { return board_->of("text"); }
  sim::Nanos now() const { return board_->board->now(); }

  test::UnitBoard* board_ = nullptr;
};

TEST_F(Screens, StartScreenProgressBarGrowsByEightPixelsAStepAndThenTheThumb) {
  OLED::start();
  Canvas want;
  want.outline(56, 49, 58, 12);
  EXPECT_EQ(panel_differs(want, 56, 49, 58, 12), "");
  // `want` is not reset between steps, so each picture is the last one widened by eight columns.
  // The outline is 58 by 12 at (56, 49), which leaves an inside of 56 by 10, and seven steps of 8
  // fill exactly those 56 columns.
  for (int step = 1; step <= 7; ++step) {
    SCOPED_TRACE(step);
    OLED::fill(step);
    want.fill(57, 50, 8 * step, 10);
    // The compared area begins six columns left of the outline and four rows above it, and runs to
    // the panel's right and bottom edges, so a pixel drawn beyond the bar fails too.
    EXPECT_EQ(panel_differs(want, 50, 45, 78, 19), "");
  }
  // After seven steps the inside of the outline, x 57 to 112, is full.
  EXPECT_EQ(test::lit_count(test::panel_canvas(), 57, 50, 56, 10), 56 * 10);

  OLED::thumb();
  // The bar stays on `want` because the compared area, x 62 to 127 and y 12 to 63, takes in most
  // of it: the thumb has to appear without disturbing the full bar.
  want.bitmap(83, 21, kThumb, 16, 16);
  EXPECT_EQ(panel_differs(want, 62, 12, 66, 52), "") << "thumb at (83, 21) over the text-free area";
}

TEST_F(Screens, SearchScreenWaitingBarEmptyAndFull) {
  OLED::search();
  EXPECT_FALSE(test::lit_count(test::panel_canvas(), 0, 63, 128, 1)) << "the bottom row stays dark";
  Canvas outline_only;
  outline_only.outline(60, 49, 62, 12);

  // The outline spans x 60 to 121, so 61 columns from x 61 end on its right edge, which is lit
  // already. Step 61 therefore looks the same as a filled inside of 60 columns.
  OLED::waitingClear();
  OLED::waiting(61);
  Canvas full = outline_only;
  full.fill(61, 50, 61, 10);  // x 61 to 121
  EXPECT_EQ(panel_differs(full, 60, 49, 62, 12), "");

  // The bar is full at this point, so the clear must take out the inside and leave the outline
  // standing, the right edge that the last step drew over included.
  OLED::waitingClear();
  OLED::waiting(0);
  EXPECT_EQ(panel_differs(outline_only, 60, 49, 62, 12), "");
}

TEST_F(Screens, SearchNoticeAndLargeSatelliteCount) {
  OLED::search();
  OLED::satNumber(12);
  Canvas want;
  // Size 2 doubles the built-in 6 by 8 cell to 12 by 16, so the two digits take x 85 to 108 and y
  // 26 to 41. The compared area adds a small margin at the left and above.
  want.text(85, 26, "12", 2);
  EXPECT_EQ(panel_differs(want, 82, 24, 28, 18), "");

  OLED::noGPS();
  // A new canvas, without the "12": the compared area covers the place of the large digits, so the
  // notice passes only if it has removed them.
  Canvas notice;
  notice.text(48, 29, "Not enough!");
  notice.text(48, 39, "Check antenna");
  notice.text(48, 50, "and location");
  EXPECT_EQ(panel_differs(notice, 51, 24, 77, 38), "");
}

// Each monitor field drawn over an older text that is wider or different leaves
// on the panel exactly what drawing the new text alone does: no stale pixel.
TEST_F(Screens, MonitorFieldsLeaveNothingOfTheTextBefore) {
  struct Field {
    const char* name;
    // Lambdas that capture nothing convert to this plain pointer. They give the four fields one
    // signature, although the satellite count is passed on as an int through `atoi`.
    void (*draw)(const char*);
    const char* before;
    const char* after;
    int x, y, w, h;  // the field's place on the screen
  };
  const Field fields[] = {
      {"loop voltage", [](const char* s) { OLED::volts(s); }, "8.88", "1.1", 2, 1, 19, 10},
      {"satellites", [](const char* s) { OLED::numberSats(atoi(s)); }, "88", "1", 107, 52, 15, 9},
      {"UTC time", [](const char* s) { OLED::time(s); }, "88:88:88", "11:11:11", 15, 16, 98, 19},
      {"temperature", [](const char* s) { OLED::temp(s); }, "88", "1", 100, 1, 12, 9},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    OLED::main();
    f.draw(f.after);
    // A copy taken before the second round draws over the panel. Both rounds begin with
    // `OLED::main()`, so within the field's rectangle they differ only by the older text drawn in
    // between.
    const Canvas alone = test::panel_canvas();
    OLED::main();
    f.draw(f.before);
    f.draw(f.after);
    EXPECT_EQ(panel_differs(alone, f.x, f.y, f.w, f.h), "");
  }
}

TEST_F(Screens, MonitorLabelsAndDegreeSign) {
  OLED::main();
  // A frequency of 0 prints neither digits nor a unit, so the whole panel can be compared with
  // just the labels and the ring.
  OLED::show(0, false);
  Canvas want;
  want.text(55, 7, "UTC");
  want.text(119, 2, "C");
  want.text(83, 53, "Sats");
  want.text(22, 2, "v");
  // The midpoint circle of radius 2 round (115, 3): a ring of twelve pixels.
  const int ring[12][2] = {{115, 5}, {115, 1}, {117, 3}, {113, 3}, {116, 5}, {114, 5},
                           {116, 1}, {114, 1}, {117, 4}, {113, 4}, {117, 2}, {113, 2}};
  for (const auto& p : ring) want.set(p[0], p[1]);
  EXPECT_EQ(panel_differs(want, 0, 0, 128, 64), "");
}

// `x` is where the text's first cell starts. With cells of six pixels ending at x 85 it is 86 - 6
// * length: five characters start at 56, eleven at 20.
struct MonitorCase {
  uint32_t hz;
  const char* text;
  int x;
  const char* unit;
};

TEST_F(Screens, MonitorFrequencyEndsAtX85WithItsUnit) {
  // 999999 and 1000000 stand on the two sides of the change from kHz to MHz, and the lengths run
  // from the shortest text here to the longest, so right alignment is tried at each width.
  const MonitorCase cases[] = {
      {8000, "8.000", 56, "kHz"},
      {999999, "999.999", 44, "kHz"},
      {1000000, "1.000.000", 32, "MHz"},
      {160000000, "160.000.000", 20, "MHz"},
  };
  for (const MonitorCase& c : cases) {
    SCOPED_TRACE(c.hz);
    // The last cell, six pixels wide, ends at x 85.
    EXPECT_EQ(c.x + 6 * static_cast<int>(std::string(c.text).size()) - 1, 85);
    OLED::main();
    OLED::show(c.hz, false);
    Canvas want;
    want.text(c.x, 36, c.text);
    want.text(90, 36, c.unit);
    EXPECT_EQ(panel_differs(want, 0, 34, 128, 10), "");
  }
}

TEST_F(Screens, MonitorFrequencyZeroLeavesDigitsAndUnitEmpty) {
  OLED::main();
  // The longest number goes on the panel first, so digits or a unit left over from it would show
  // up in the compared rows at the end.
  OLED::show(160000000, false);
  OLED::main();
  // Counted after the second `OLED::main()`, so that pushes made by that call are not taken for
  // the one expected from `OLED::show`.
  const size_t before = frames();
  OLED::show(0, false);
  EXPECT_EQ(frames(), before + 1) << "pushed even with nothing to print";
  EXPECT_EQ(panel_differs(Canvas{}, 0, 34, 128, 10), "");
}

TEST_F(Screens, MonitorFrequencyOfTenDigitsBeforeAnyTextShowsTheUnitOnly) {
  // This is a global shared by the tests of one process. Without the reset, a number formatted by
  // an earlier test could still be in it, and the empty digit area expected below would depend on
  // the test order.
  freqToString::done = "";  // as after power-up
  const uint32_t damaged = 4000000000u;  // from a damaged saved record
  OLED::main();
  OLED::show(damaged, false);
  Canvas want;
  want.text(90, 36, "kHz");
  EXPECT_EQ(panel_differs(want, 0, 34, 128, 10), "");
}

TEST_F(Screens, SettingScreenUnitNamesTheSizeOfTheNumber) {
  const struct {
    uint32_t hz;
    const char* digits;
    const char* unit;
  } cases[] = {
      {0, "000.000.000", " Hz"},     {999, "000.000.999", " Hz"},
      {1000, "000.001.000", "kHz"},  {999999, "000.999.999", "kHz"},
      {1000000, "001.000.000", "MHz"}, {160000000, "160.000.000", "MHz"},
  };
  // Called once for all the cases, so each number and unit is drawn over the one before. The
  // leading space in " Hz" keeps it three cells wide, as long as the other units, and the
  // comparison shows whether the older letters are gone.
  OLED::setup();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    const size_t before = texts().size();
    OLED::show(c.hz, true);
    const auto t = texts();
    // An ASSERT, since the lines below index `before` and `before + 1`. It also fixes the order of
    // the two texts: the digits first, then the unit.
    ASSERT_EQ(t.size(), before + 2);
    EXPECT_EQ(t[before].str("s"), c.digits);
    EXPECT_EQ(t[before].str("font"), "FreeSans9pt7b");
    EXPECT_EQ(t[before].num("x"), 5);
    // For a GFX font such as this one, y is the baseline, while for the built-in font it is the
    // top of the cell. That is why the digits are at 36 and the unit beside them at 28.
    EXPECT_EQ(t[before].num("y"), 36);
    EXPECT_EQ(t[before + 1].str("s"), c.unit);
    EXPECT_EQ(t[before + 1].str("font"), "builtin");
    Canvas want;
    want.text(108, 28, c.unit);
    EXPECT_EQ(panel_differs(want, 107, 27, 21, 8), "");
  }
}

// Leftmost lit column of the digits' rows between x0 and x1.
int leftmost_ink(int x0, int x1) {
  const Canvas c = test::panel_canvas();
  // Columns are the outer loop, so the first lit pixel found belongs to the leftmost column. The
  // rows stop at 36, above the cursor line at y 40, which would otherwise count as ink.
  for (int x = x0; x <= x1; ++x)
    for (int y = 23; y <= 36; ++y)
      if (c.at(x, y)) return x;
  return -1;
}

TEST_F(Screens, DigitCursorStandsUnderItsDigitAndMoves) {
  OLED::setup();
  // Nine equal digits, so both measurements below are taken on the same glyph and differ only by
  // its place. `underScore` counts places from the right: 0 is the units digit, 8 the hundred
  // millions.
  OLED::show(888888888, true);

  OLED::underScore(0);
  Canvas units;
  units.fill(96, 40, 8, 1);
  // The strip runs under all nine digits, so a second line anywhere below the number fails as well
  // as a misplaced one.
  EXPECT_EQ(panel_differs(units, 5, 38, 106, 5), "");
  EXPECT_EQ(leftmost_ink(95, 104), 96) << "the units digit's glyph starts where the line does";

  OLED::underScore(8);
  Canvas hundred_millions;
  hundred_millions.fill(6, 40, 8, 1);
  EXPECT_EQ(panel_differs(hundred_millions, 5, 38, 106, 5), "") << "the old line is gone";
  EXPECT_EQ(leftmost_ink(5, 14), 6);
}

TEST_F(Screens, PadlockCrossedThenPlainAgain) {
  OLED::main();
  OLED::show(10000000, false);
  Canvas padlock;
  // Only 13 of the 16 columns in each pair of bytes are drawn. The icon therefore covers x 3 to 15
  // and y 45 to 60.
  padlock.bitmap(3, 45, kPadlock, 13, 16);

  OLED::showLock(true);
  const Canvas crossed = test::panel_canvas();
  // The crossing may add pixels but not clear them: each lit pixel of the plain padlock must still
  // be lit under the lines.
  for (int y = 45; y < 61; ++y)
    for (int x = 3; x < 16; ++x)
      if (padlock.at(x, y)) {
        EXPECT_TRUE(crossed.at(x, y)) << x << "," << y;
      }
  for (auto p : {std::pair{15, 45}, {3, 61}, {3, 45}, {16, 61}}) {
    EXPECT_TRUE(crossed.at(p.first, p.second)) << "line end " << p.first << "," << p.second;
  }
  // Two lines of 17 rows each, mostly outside the padlock's own pixels.
  EXPECT_GT(test::lit_count(crossed, 3, 45, 17, 19), test::lit_count(padlock, 3, 45, 17, 19) + 20);

  OLED::showLock(false);
  // The area is larger than the icon because the crossing lines reach x 16 and y 61, one past its
  // right and bottom edges. Redrawing the icon's own rectangle alone would leave those ends lit.
  EXPECT_EQ(panel_differs(padlock, 3, 45, 17, 19), "");
  EXPECT_EQ(test::lit_count(test::panel_canvas(), 0, 62, 20, 2), 0);
}

TEST_F(Screens, WrongHoldsItsNoticeForThreeSecondsThenErasesIt) {
  OLED::setup();
  OLED::show(8000, true);
  OLED::underScore(3);
  // Taken before the call, this picture serves twice: its rows from 19 down must be unchanged
  // while the notice shows, and all of it must be back afterwards.
  const Canvas below = test::panel_canvas();
  const size_t before = frames();
  const sim::Nanos t0 = now();

  OLED::wrong(true);

  EXPECT_GE(now() - t0, sim::ms(3000));
  const auto f = board_->of("frame");
  // Two pushes are expected, one with the notice and one after it is erased. Since `wrong` returns
  // only after both, the first picture has to be read from the trace and not from the panel.
  ASSERT_EQ(f.size(), before + 2);
  const Canvas notice = test::canvas_from_hex(f[before].str("hex"));
  const Canvas after = test::canvas_from_hex(f[before + 1].str("hex"));
  EXPECT_GE(f[before + 1].t - f[before].t, 3000u * 1000u) << "microseconds between the two pushes";

  Canvas text;
  text.text(11, 10, "Error > 160MHz");
  EXPECT_EQ(test::differs(notice, text, 9, 7, 104, 12), "");
  EXPECT_EQ(test::differs(notice, below, 0, 19, 128, 45), "") << "frequency and cursor untouched";
  EXPECT_EQ(test::differs(after, below, 0, 0, 128, 64), "") << "notice erased, the rest as before";

  OLED::wrong(false);
  EXPECT_EQ(texts().back().str("s"), "Error < 8kHz");
}

TEST_F(Screens, FreqSavedReturnsAfterOneSecondWithItsNoticeShown) {
  OLED::setup();
  OLED::show(10000000, true);
  const sim::Nanos t0 = now();
  OLED::freqSaved();
  // Time here is the board's simulated clock. The lower bound shows that the call waits, the upper
  // one that it adds less than a tenth of a second to that wait.
  EXPECT_GE(now() - t0, sim::ms(1000));
  EXPECT_LT(now() - t0, sim::ms(1100));
  Canvas want;
  want.text(11, 10, "Frequency Saved");
  // Unlike `wrong`, this function returns with its notice still on the panel, so the live picture
  // can be compared.
  EXPECT_EQ(panel_differs(want, 0, 0, 128, 20), "");
}

TEST_F(Screens, ErrorScreen) {
  // The monitor screen with a frequency is drawn first. The comparison covers the full panel, so
  // the error screen has to remove all of it.
  OLED::main();
  OLED::show(10000000, false);
  OLED::error();
  Canvas want;
  want.text(5, 2, "Error!");
  want.text(5, 13, "Can't access GPS");
  want.text(5, 25, "Serial Port.");
  want.text(6, 37, "Try power recycle.");
  EXPECT_EQ(panel_differs(want, 0, 0, 128, 64), "");
}

// What each function leaves selected, seen through the text record of a probe
// print of nothing.
TEST_F(Screens, EachFunctionLeavesTheFontAndSizeOfTheLayout) {
  auto probe = [&] {
    // An empty print adds a text event carrying the current font and size without drawing
    // anything, so probing does not alter what the next step starts from.
    display.print("");
    const auto t = texts();
    return std::pair{t.back().str("font"), static_cast<int>(t.back().num("size"))};
  };
  using Result = std::pair<std::string, int>;
  const Result builtin1{"builtin", 1}, builtin2{"builtin", 2}, sans1{"FreeSans9pt7b", 1};

  // A font and size that `start` must not leave. The same is done further on wherever the state
  // before a call already equals the expected one, since otherwise a function that sets nothing
  // would pass.
  display.setFont(&FreeSans9pt7b);
  display.setTextSize(3);
  OLED::start();
  EXPECT_EQ(probe(), builtin1) << "start";
  OLED::satNumber(5);
  EXPECT_EQ(probe(), builtin2) << "satNumber";
  OLED::noGPS();
  EXPECT_EQ(probe(), builtin1) << "noGPS";
  // Repeated to bring the size back to 2, which `noGPS` had returned to 1. Only then does the
  // probe after `time` prove anything.
  OLED::satNumber(5);
  OLED::time("12:00:00");
  EXPECT_EQ(probe(), builtin1) << "time";
  display.setTextSize(2);
  OLED::volts("2.40");
  EXPECT_EQ(probe(), builtin1) << "volts";
  OLED::setup();
  EXPECT_EQ(probe(), sans1) << "setup";
  OLED::show(8000, true);
  // This call prints its unit in the built-in font after the digits, so it has to select the sans
  // font again before it returns.
  EXPECT_EQ(probe(), sans1) << "show, setting";
  OLED::wrong(true);
  EXPECT_EQ(probe(), sans1) << "wrong";
  OLED::freqSaved();
  EXPECT_EQ(probe(), builtin1) << "freqSaved";
  display.setFont(&FreeSans9pt7b);
  display.setTextSize(2);
  OLED::main();
  EXPECT_EQ(probe(), builtin1) << "main";
  OLED::show(8000, false);
  EXPECT_EQ(probe(), builtin1) << "show, monitor";
  display.setTextSize(2);
  OLED::error();
  EXPECT_EQ(probe(), builtin1) << "error";
}

}  // namespace
