// The display kit on its own: its drawing rules pixel for pixel, and what it
// puts on the bus.
#include <gtest/gtest.h>

#include <Adafruit_SSD1306.h>
#include <Fonts/FreeSans9pt7b.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <vector>

#include "platform/host/src/builtin_font.h"
#include "support/panel_canvas.h"
#include "support/unit_board.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Quick ways against drawPixel one by one: a kit whose drawChar a test may
// call, a mixed background made from a seed, and the cases' numbers.
struct PixelCheck {
  struct OpenKit : Adafruit_SSD1306 {
    using Adafruit_SSD1306::Adafruit_SSD1306;
    using Adafruit_GFX::drawChar;
  } kit{128, 64, &Wire, -1, 400000UL, 100000UL};
  uint32_t x;
  std::vector<uint8_t> background = std::vector<uint8_t>(1024);

  explicit PixelCheck(uint32_t seed) : x(seed) {
    for (uint8_t& b : background) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  }
  int next(int lo, int hi) { return lo + static_cast<int>((x = x * 1103515245u + 12345u) >> 8) % (hi - lo); }
  // Each drawn on the background: whether they leave the same buffer.
  template <class ByPixel, class Quick>
  bool same(ByPixel by_pixel, Quick quick) {
    uint8_t* buf = kit.getBuffer();
    std::copy(background.begin(), background.end(), buf);
    by_pixel();
    const std::vector<uint8_t> want(buf, buf + 1024);
    std::copy(background.begin(), background.end(), buf);
    quick();
    return std::equal(want.begin(), want.end(), buf);
  }
};

class Kit : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = &test::fresh_board();
    ASSERT_TRUE(kit_.begin(SSD1306_SWITCHCAPVCC, 0x3C));
  }
  Pixels lit() {
    Pixels out;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x)
        if (kit_.getPixel(x, y)) out.insert({x, y});
    return out;
  }
  std::vector<sim::TraceEvent> panel_traffic() const {
    std::vector<sim::TraceEvent> out;
    for (auto& e : board_->of("i2c"))
      if (e.str("addr") == "3c") out.push_back(e);
    return out;
  }

  test::UnitBoard* board_ = nullptr;
  Adafruit_SSD1306 kit_{128, 64, &Wire, -1, 400000UL, 100000UL};
};

TEST_F(Kit, SteepLineHasOnePixelPerRowAndIsTheSameBothWays) {
  // Worked by hand: swapped axes, dx 5, dy 2, error starting at dx / 2.
  const Pixels want = {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}};
  kit_.drawLine(0, 0, 2, 5, SSD1306_WHITE);
  EXPECT_EQ(lit(), want);
  kit_.clearDisplay();
  kit_.drawLine(2, 5, 0, 0, SSD1306_WHITE);
  EXPECT_EQ(lit(), want);

  kit_.clearDisplay();
  kit_.drawLine(10, 3, 14, 3, SSD1306_WHITE);  // flat
  EXPECT_EQ(lit(), (Pixels{{10, 3}, {11, 3}, {12, 3}, {13, 3}, {14, 3}}));
}

TEST_F(Kit, CircleStartsOnTheFourAxisPointsAndIsSymmetric) {
  kit_.drawCircle(64, 32, 10, SSD1306_WHITE);
  const Pixels got = lit();
  for (auto p : {std::pair{64, 42}, {64, 22}, {74, 32}, {54, 32}}) EXPECT_TRUE(got.count(p)) << p.first;
  EXPECT_FALSE(got.count({64, 32}));
  for (auto [x, y] : got) {
    EXPECT_TRUE(got.count({128 - x, y})) << x << "," << y;
    EXPECT_TRUE(got.count({x, 64 - y})) << x << "," << y;
    EXPECT_TRUE(got.count({64 + (y - 32), 32 + (x - 64)})) << x << "," << y;
    const int d2 = (x - 64) * (x - 64) + (y - 32) * (y - 32);
    EXPECT_GE(d2, 9 * 9);
    EXPECT_LE(d2, 11 * 11);
  }
  // An INVERSE circle of radius 0 toggles its one point four times.
  kit_.clearDisplay();
  kit_.drawCircle(5, 5, 0, SSD1306_INVERSE);
  EXPECT_TRUE(lit().empty());
}

TEST_F(Kit, BitmapDrawsOnlyItsOneBitsAndNotTheRowPadding) {
  // 10 x 2: row 0 all set, padding bits too; row 1 only its ends.
  const uint8_t bits[] = {0xFF, 0xFF, 0x80, 0x7F};
  kit_.fillRect(0, 21, 20, 1, SSD1306_WHITE);  // row 1 starts lit
  kit_.drawBitmap(0, 20, bits, 10, 2, SSD1306_WHITE);
  Pixels want;
  for (int x = 0; x < 10; ++x) want.insert({x, 20});
  for (int x = 0; x < 20; ++x) want.insert({x, 21});
  EXPECT_EQ(lit(), want) << "0-bits leave lit pixels lit; padding beyond x 9 stays dark";

  kit_.drawBitmap(0, 20, bits, 10, 2, SSD1306_BLACK);
  want.clear();
  for (int x = 1; x < 20; ++x) want.insert({x, 21});
  want.erase({9, 21});
  EXPECT_EQ(lit(), want) << "in colour 0 the 1-bits darken";
}

TEST_F(Kit, ColoursSetClearAndToggleAndOthersDrawNothing) {
  kit_.fillRect(0, 0, 4, 4, SSD1306_WHITE);
  kit_.fillRect(2, 2, 4, 4, SSD1306_INVERSE);
  Pixels want;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      if ((x < 4 && y < 4) != (x >= 2 && y >= 2)) want.insert({x, y});
  EXPECT_EQ(lit(), want);
  kit_.fillRect(0, 0, 10, 10, 3);
  kit_.fillRect(0, 0, 10, 10, 0xFFFF);
  EXPECT_EQ(lit(), want);
  kit_.fillRect(0, 0, 3, 10, SSD1306_BLACK);
  for (auto it = want.begin(); it != want.end();) it = it->first < 3 ? want.erase(it) : ++it;
  EXPECT_EQ(lit(), want);
}

TEST_F(Kit, ShapesAreClippedAtTheEdges) {
  kit_.fillRect(-5, -5, 8, 7, SSD1306_WHITE);
  kit_.fillRect(125, 62, 100, 100, SSD1306_WHITE);
  kit_.drawPixel(128, 0, SSD1306_WHITE);
  kit_.drawPixel(0, 64, SSD1306_WHITE);
  kit_.drawPixel(-1, -1, SSD1306_WHITE);
  kit_.fillRect(50, 50, -5, 3, SSD1306_WHITE);  // negative sizes draw nothing
  Pixels want;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) want.insert({x, y});
  for (int y = 62; y < 64; ++y)
    for (int x = 125; x < 128; ++x) want.insert({x, y});
  EXPECT_EQ(lit(), want);

  kit_.fillRect(0, 0, 32767, 32767, SSD1306_WHITE);
  EXPECT_EQ(lit().size(), 128u * 64u);
  kit_.drawLine(-300, 10, 400, 10, SSD1306_BLACK);
  EXPECT_EQ(lit().size(), 128u * 63u);
}

TEST_F(Kit, FastLinesAndFilledRectsSetWhatTheirPixelsOneByOneWould) {
  // The kit writes whole bytes of a column at a time; drawn pixel by pixel, on
  // a mixed background, every span must come out the same: spans within one
  // page and across several, clipped at each edge, empty, in every colour.
  uint8_t* buf = kit_.getBuffer();
  std::vector<uint8_t> background(1024), by_pixel(1024);
  uint32_t x = 12345;
  for (uint8_t& b : background) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  for (int n = 0; n < 2000; ++n) {
    auto next = [&x](int lo, int hi) { return lo + static_cast<int>((x = x * 1103515245u + 12345u) >> 8) % (hi - lo); };
    const int16_t rx = static_cast<int16_t>(next(-12, 140)), ry = static_cast<int16_t>(next(-12, 76));
    const int16_t rw = static_cast<int16_t>(next(-3, 40)), rh = static_cast<int16_t>(next(-3, 40));
    const uint16_t colour = static_cast<uint16_t>(next(0, 4));
    const int shape = next(0, 3);
    std::copy(background.begin(), background.end(), buf);
    const int w = shape == 1 ? 1 : rw, h = shape == 0 ? 1 : rh;
    for (int i = rx; i < rx + w; ++i)
      for (int j = ry; j < ry + h; ++j) kit_.drawPixel(static_cast<int16_t>(i), static_cast<int16_t>(j), colour);
    std::copy(buf, buf + 1024, by_pixel.begin());
    std::copy(background.begin(), background.end(), buf);
    if (shape == 0) kit_.drawFastHLine(rx, ry, rw, colour);
    if (shape == 1) kit_.drawFastVLine(rx, ry, rh, colour);
    if (shape == 2) kit_.fillRect(rx, ry, rw, rh, colour);
    ASSERT_TRUE(std::equal(by_pixel.begin(), by_pixel.end(), buf))
        << "shape " << shape << " at " << rx << "," << ry << " size " << rw << "x" << rh << " colour " << colour;
  }
}

TEST_F(Kit, BuiltinGlyphsSetWhatTheirPixelsOneByOneWould) {
  // The kit draws a cell's columns as whole bytes of the buffer (cells up to
  // 56 rows tall; taller ones as runs of one ink); pixel by pixel from the
  // font's table, on a mixed background, every cell must come out the same: any
  // code, sizes 1 to 3 wide and 1 to 9 tall, on or off the edges, every colour
  // on every background colour (the same one too: then only the ink is drawn).
  PixelCheck check(24680);
  auto& kit = check.kit;
  ASSERT_TRUE(kit.begin(SSD1306_SWITCHCAPVCC, 0x3C));
  for (int n = 0; n < 3000; ++n) {
    const int code = check.next(0, 256), sx = check.next(1, 4), sy = check.next(1, 10);
    const int16_t cx = static_cast<int16_t>(check.next(-20, 135)), cy = static_cast<int16_t>(check.next(-8 * sy - 2, 70));
    const uint16_t ink = static_cast<uint16_t>(check.next(0, 4)), bg = static_cast<uint16_t>(check.next(0, 4));
    const int looked_up = code >= 176 ? code + 1 : code;  // the kit's old table, cp437(false)
    auto by_pixel = [&] {
      for (int i = 0; i < 6; ++i) {
        const uint8_t bits = i < 5 && looked_up < 256 ? host::kBuiltinFont[looked_up][i] : 0;
        for (int j = 0; j < 8; ++j) {
          const bool on = (bits >> j) & 1;
          if (!on && bg == ink) continue;
          for (int dx = 0; dx < sx; ++dx)
            for (int dy = 0; dy < sy; ++dy)
              kit.drawPixel(static_cast<int16_t>(cx + i * sx + dx), static_cast<int16_t>(cy + j * sy + dy),
                            on ? ink : bg);
        }
      }
    };
    auto quick = [&] {
      kit.drawChar(cx, cy, static_cast<unsigned char>(code), ink, bg, static_cast<uint8_t>(sx), static_cast<uint8_t>(sy));
    };
    ASSERT_TRUE(check.same(by_pixel, quick)) << "code " << code << " at " << cx << "," << cy << " size " << sx << "x"
                                             << sy << " ink " << ink << " on " << bg;
  }
}

TEST_F(Kit, BuiltinTextWrapsBeforeACellWouldPassTheRightEdge) {
  kit_.setFont();
  kit_.setTextSize(1);
  kit_.setTextColor(SSD1306_WHITE);
  kit_.setTextWrap(true);
  kit_.setCursor(116, 8);
  kit_.print("ABC");  // A at 116, B at 122 (ends at 127), C wraps
  test::Canvas want;
  want.text(116, 8, "AB");
  want.text(0, 16, "C");
  test::Canvas got;
  for (auto [x, y] : lit()) got.set(x, y);
  EXPECT_EQ(test::differs(got, want, 0, 0, 128, 64), "");
  EXPECT_EQ(kit_.getCursorX(), 6);
  EXPECT_EQ(kit_.getCursorY(), 16);

  kit_.clearDisplay();
  kit_.setTextWrap(false);
  kit_.setTextSize(2);
  kit_.setCursor(-4, 0);
  kit_.print("L\nL");  // clipped on the left; a new line at x 0, 16 down
  want = test::Canvas{};
  want.text(-4, 0, "L", 2);
  want.text(0, 16, "L", 2);
  got = test::Canvas{};
  for (auto [x, y] : lit()) got.set(x, y);
  EXPECT_EQ(test::differs(got, want, 0, 0, 128, 64), "");

  kit_.setCursor(124, 40);
  kit_.print("HH");  // without wrap the second cell lies off the panel
  EXPECT_EQ(kit_.getCursorX(), 148);
}

// Codes from 176 are drawn from the next slot (the kit's quirk) unless
// cp437(true); code 255 then falls past the table and is a blank cell, as code
// 0 is.
TEST_F(Kit, BuiltinCodeZeroIsABlankCellAndHighCodesStayInTheTable) {
  kit_.setFont();
  kit_.setTextSize(1);
  kit_.fillRect(0, 0, 40, 8, SSD1306_WHITE);
  kit_.setTextColor(SSD1306_WHITE, SSD1306_BLACK);  // with a background
  kit_.setCursor(0, 0);
  const uint8_t codes[] = {0, 255, 176};
  kit_.write(codes, sizeof codes);
  EXPECT_EQ(kit_.getCursorX(), 18);
  auto slot_pixels = [](int slot, int x0) {
    Pixels p;
    for (int col = 0; col < 5; ++col)
      for (int row = 0; row < 8; ++row)
        if ((host::kBuiltinFont[slot][col] >> row) & 1) p.insert({x0 + col, row});
    return p;
  };
  Pixels want = slot_pixels(177, 12);
  for (int y = 0; y < 8; ++y)
    for (int x = 18; x < 40; ++x) want.insert({x, y});
  EXPECT_EQ(lit(), want) << "two blank cells, then slot 177, background drawn";
  const auto t = board_->of("text");
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back().str("s"), std::string("\0\xff\xb0", 3));

  kit_.fillRect(0, 0, 40, 8, SSD1306_BLACK);
  kit_.cp437(true);
  kit_.setCursor(0, 0);
  kit_.write(176);
  kit_.cp437(false);
  EXPECT_EQ(lit(), slot_pixels(176, 0));
}

TEST_F(Kit, CustomFontSitsOnTheBaselineAndShiftsTheCursor) {
  kit_.setFont();
  kit_.setTextColor(SSD1306_WHITE);
  kit_.setTextSize(1);
  kit_.setCursor(10, 20);
  kit_.setFont(&FreeSans9pt7b);
  EXPECT_EQ(kit_.getCursorY(), 26);
  const GFXglyph& one = FreeSans9pt7b.glyph['1' - FreeSans9pt7b.first];
  kit_.print("\x7f" "1");  // a code outside the font is skipped
  EXPECT_EQ(kit_.getCursorX(), 10 + one.xAdvance);

  int top = 64, bottom = -1, left = 128;
  for (auto [x, y] : lit()) {
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    left = std::min(left, x);
  }
  EXPECT_EQ(top, 26 + one.yOffset);
  EXPECT_EQ(bottom, 26 + one.yOffset + one.height - 1);
  EXPECT_EQ(bottom, 26) << "digits stand on the baseline";
  EXPECT_EQ(left, 10 + one.xOffset);

  // Size 2 doubles the glyph and its advance.
  const size_t small = lit().size();
  kit_.clearDisplay();
  kit_.setTextSize(2);
  kit_.setCursor(10, 40);
  kit_.print("1");
  EXPECT_EQ(lit().size(), 4 * small);
  EXPECT_EQ(kit_.getCursorX(), 10 + 2 * one.xAdvance);

  kit_.setFont();
  EXPECT_EQ(kit_.getCursorY(), 34);
  const auto t = board_->of("text");
  EXPECT_EQ(t[t.size() - 2].str("font"), "FreeSans9pt7b");
  EXPECT_EQ(t[t.size() - 2].num("y"), 26);
}

TEST_F(Kit, CustomGlyphsSetWhatTheirPixelsOneByOneWould) {
  // At size 1 the kit draws a glyph a row's bits at a time; pixel by pixel
  // from the font's table, on a mixed background, every glyph must come out the
  // same: every code, on or off each edge, every colour (others draw nothing).
  PixelCheck check(13579);
  auto& kit = check.kit;
  ASSERT_TRUE(kit.begin(SSD1306_SWITCHCAPVCC, 0x3C));
  kit.setFont(&FreeSans9pt7b);
  const GFXfont& f = FreeSans9pt7b;
  for (int n = 0; n < 2000; ++n) {
    const int code = check.next(f.first, f.last + 1);
    const int16_t cx = static_cast<int16_t>(check.next(-20, 135)), cy = static_cast<int16_t>(check.next(-5, 85));
    const uint16_t ink = static_cast<uint16_t>(check.next(0, 4));
    const GFXglyph& g = f.glyph[code - f.first];
    auto by_pixel = [&] {
      for (int i = 0; i < g.width * g.height; ++i) {
        if (f.bitmap[g.bitmapOffset + i / 8] & (0x80 >> (i % 8))) {
          kit.drawPixel(static_cast<int16_t>(cx + g.xOffset + i % g.width),
                        static_cast<int16_t>(cy + g.yOffset + i / g.width), ink);
        }
      }
    };
    auto quick = [&] { kit.drawChar(cx, cy, static_cast<unsigned char>(code), ink, SSD1306_BLACK, 1, 1); };
    ASSERT_TRUE(check.same(by_pixel, quick)) << "code " << code << " at " << cx << "," << cy << " ink " << ink;
  }
}

TEST_F(Kit, BitmapsSetWhatTheirPixelsOneByOneWould) {
  // A bitmap's rows go to the kit as a glyph's rows; pixel by pixel, rows
  // padded to whole bytes, every bitmap must come out the same: widths up to
  // and past the kit's quick rows, on or off each edge, near int16_t's end,
  // every colour (others draw nothing).
  PixelCheck check(24680);
  auto& kit = check.kit;
  ASSERT_TRUE(kit.begin(SSD1306_SWITCHCAPVCC, 0x3C));
  std::vector<uint8_t> bits(16 * 12);
  for (int n = 0; n < 1500; ++n) {
    const int16_t w = static_cast<int16_t>(check.next(0, 80)), h = static_cast<int16_t>(check.next(0, 13));
    for (uint8_t& b : bits) b = static_cast<uint8_t>(check.next(0, 256));
    const bool far = n % 50 == 0;
    const int16_t bx = static_cast<int16_t>(far ? 32760 : check.next(-90, 135));
    const int16_t by = static_cast<int16_t>(far ? 32760 : check.next(-15, 75));
    const uint16_t ink = static_cast<uint16_t>(check.next(0, 4));
    const int stride = (w + 7) / 8;
    auto by_pixel = [&] {
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
          if (bits[j * stride + i / 8] & (0x80 >> (i % 8)))
            kit.drawPixel(static_cast<int16_t>(bx + i), static_cast<int16_t>(by + j), ink);
    };
    auto quick = [&] { kit.drawBitmap(bx, by, bits.data(), w, h, ink); };
    ASSERT_TRUE(check.same(by_pixel, quick)) << w << " x " << h << " at " << bx << "," << by << " ink " << ink;
  }
}

TEST_F(Kit, BeginSetsThePanelUpAndReportsAMissingOne) {
  const sim::Ssd1306Panel& panel = board_->board->panel();
  EXPECT_TRUE(panel.display_on());
  EXPECT_TRUE(panel.charge_pump());
  EXPECT_FALSE(panel.inverted());
  EXPECT_FALSE(panel.entire_on());
  EXPECT_EQ(panel.addressing(), sim::Ssd1306Panel::Addressing::kHorizontal);
  EXPECT_EQ(board_->board->i2c().clock(), 100000u) << "the clock for after";
  for (const auto& e : panel_traffic()) {
    EXPECT_EQ(e.str("w").substr(0, 2), "00");
    EXPECT_LE(e.str("w").size(), 64u);
  }
  EXPECT_EQ(panel_traffic().back().str("w").substr(panel_traffic().back().str("w").size() - 2), "af")
      << "display on last";

  board_ = &test::fresh_board("display absent");
  EXPECT_FALSE(kit_.begin(SSD1306_SWITCHCAPVCC, 0x3C));
  const auto tries = panel_traffic();
  ASSERT_EQ(tries.size(), 1u) << "nothing more after the first unanswered transaction";
  EXPECT_FALSE(tries[0].flag("ack"));
}

TEST_F(Kit, PushSendsTheWindowThenTheBufferInTransactionsOf32Bytes) {
  kit_.fillRect(0, 0, 128, 64, SSD1306_INVERSE);
  kit_.fillRect(3, 5, 40, 30, SSD1306_BLACK);
  board_->lines.clear();
  const sim::Nanos t0 = board_->board->now();
  kit_.display();
  const sim::Nanos took = board_->board->now() - t0;

  const auto tx = panel_traffic();
  ASSERT_EQ(tx.size(), 2u + 34u);
  // As the board's kit opens a push: page window 0..0xFF (the controller takes
  // the end as 7) and column start, then the column end on its own.
  EXPECT_EQ(tx[0].str("w"), "002200ff2100");
  EXPECT_EQ(tx[1].str("w"), "007f");
  std::vector<uint8_t> data;
  for (size_t i = 2; i < tx.size(); ++i) {
    auto bytes = sim::hex_bytes(tx[i].str("w"));
    ASSERT_LE(bytes.size(), 32u);
    ASSERT_EQ(bytes[0], 0x40);
    data.insert(data.end(), bytes.begin() + 1, bytes.end());
  }
  ASSERT_EQ(data.size(), 1024u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), kit_.getBuffer()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), board_->board->panel().ram().begin()));
  EXPECT_EQ(board_->of("frame").size(), 1u);

  // Bus time at 400 kHz: window commands of 6 and 2 bytes, 33 transactions of
  // 32 and one of 2, each with its address byte, start and stop.
  const double bits = (9 * 7 + 2) + (9 * 3 + 2) + 33 * (9 * 33 + 2) + (9 * 3 + 2);
  const sim::Nanos bus = static_cast<sim::Nanos>(bits * 2500);
  EXPECT_GE(took, bus);
  EXPECT_LT(took, bus + sim::us(200)) << "bus time plus small call costs";
  EXPECT_EQ(board_->board->i2c().clock(), 100000u);

  // Nothing changed: the default push still sends everything, the panel
  // records no new frame.
  board_->lines.clear();
  kit_.display();
  EXPECT_EQ(panel_traffic().size(), 36u);
  EXPECT_TRUE(board_->of("frame").empty());
}

TEST_F(Kit, PushesCostAndTraceWhatWiresCallsOneByOneWould) {
  // The kit hands each transaction to Wire in one call. Replayed through
  // beginTransmission, write a byte at a time and endTransmission, the same
  // transactions must leave the same trace, every event at the same time, and
  // the clock at the same nanosecond: while receiver bytes arrive in the middle
  // of a push, with the panel unplugged, and with Wire not running.
  struct Case {
    const char* scenario;
    bool wire_running;
  };
  for (const Case& c : {Case{"0s gps sats 8", true}, Case{"display absent", true}, Case{"", false}}) {
    SCOPED_TRACE(c.scenario);
    auto start = [&] {
      board_ = &test::fresh_board(c.scenario);
      EXPECT_EQ(kit_.begin(SSD1306_SWITCHCAPVCC, 0x3C), std::string(c.scenario) != "display absent");
      if (!c.wire_running) Wire.end();
      board_->board->advance_to(sim::ms(1040));  // the receiver's first lines are on their way
      for (int i = 0; i < 1024; ++i) kit_.getBuffer()[i] = static_cast<uint8_t>(i * 37 + 11);
      board_->lines.clear();
    };
    start();
    const sim::Nanos t0 = board_->board->now();
    kit_.display();
    const sim::Nanos took = board_->board->now() - t0;
    const std::vector<std::string> by_kit = board_->lines;
    const auto sent = panel_traffic();

    start();
    ASSERT_EQ(board_->board->now(), t0);
    Wire.setClock(400000);
    for (const auto& e : sent) {
      Wire.beginTransmission(0x3C);
      for (uint8_t b : sim::hex_bytes(e.str("w"))) Wire.write(b);
      Wire.endTransmission();
    }
    if (!c.wire_running) {
      // Nothing reaches the bus, so nothing was traced to replay: the kit's 36
      // transactions each cost a refused endTransmission.
      ASSERT_TRUE(sent.empty());
      for (int i = 0; i < 36; ++i) {
        Wire.beginTransmission(0x3C);
        Wire.write(0x40);
        EXPECT_EQ(Wire.endTransmission(), 4);
      }
    }
    Wire.setClock(100000);
    board_->board->panel().push_done();
    EXPECT_EQ(board_->board->now() - t0, took);
    EXPECT_EQ(board_->lines, by_kit);
    if (c.wire_running) {
      EXPECT_EQ(sent.size(), 36u) << "each transaction, acknowledged or not";
    }
    if (std::string(c.scenario) == "0s gps sats 8") {
      bool uart_within = false;
      for (auto& e : board_->of("uart")) uart_within |= e.t * 1000 > static_cast<uint64_t>(t0) &&
                                                        e.t * 1000 < static_cast<uint64_t>(t0 + took);
      EXPECT_TRUE(uart_within) << "receiver bytes arrive during the push";
    }
  }
  Wire.begin();
}

// With no trace or VCD recording transactions, the transactions of a push that
// end before anything but a tick of millis() can happen go to the bus at once.
// Against the same pushes one by one, everything must be the same: the trace
// (all but its i2c events), the clock to the nanosecond, the panel's RAM and
// where its pointer stands. With receiver bytes arriving, the panel unplugged
// and plugged back in mid-push, the power-up ending mid-push, a pacer every
// millisecond, and page push.
TEST_F(Kit, QuietTransactionsGoAtOnceAndLeaveWhatOneByOneLeaves) {
  struct Case {
    const char* scenario;
    sim::Nanos until;
    bool page_push, pacer;
  };
  const Case cases[] = {
      {"", sim::kForever, false, false},
      {"0s gps sats 8", sim::kForever, false, false},
      {"0s gps sats 8\n1053ms display absent", sim::kForever, false, false},
      {"1046ms display absent\n1057100us display present", sim::kForever, false, false},
      {"0s gps sats 8", sim::us(1055500), false, false},
      {"0s gps sats 8", sim::kForever, true, false},
      {"0s gps sats 8", sim::kForever, false, true},
  };
  struct Seen {
    std::vector<std::string> lines;
    sim::Nanos end = 0;
    std::array<uint8_t, sim::kPanelRamSize> ram{};
    size_t at_once = 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scenario << (c.page_push ? ", page push" : "") << (c.pacer ? ", pacer" : "")
                                    << ", until " << c.until);
    auto run = [&](bool one_by_one) {
      board_ = &test::fresh_board(c.scenario, c.until, [&](sim::BoardConfig& cfg) { cfg.page_push = c.page_push; });
      board_->lines.clear();  // what the board before left in its trace
      sim::Board& b = *board_->board;
      b.trace().set_kinds(sim::kAllTraceKinds & ~(1u << static_cast<int>(sim::TraceKind::kI2c)));
      b.i2c().keep_to_one_by_one(one_by_one);
      if (c.pacer) b.set_pacer([](sim::Nanos) {}, sim::ms(1));
      EXPECT_TRUE(kit_.begin(SSD1306_SWITCHCAPVCC, 0x3C));
      b.advance_to(sim::ms(1040));
      const size_t before = b.i2c().written_at_once();
      Seen seen;
      try {
        for (int push = 0; push < 3; ++push) {
          for (int i = 0; i < 1024; ++i) kit_.getBuffer()[i] = static_cast<uint8_t>(i * 37 + 11 + push * (i % 300 == 0));
          kit_.display();
        }
        // Where the pointer stands shows in the data that follows.
        const uint8_t more[] = {0x40, 0xA5, 0x5A, 0x3C};
        b.i2c().write(0x3C, more, sizeof more);
      } catch (const sim::RunEnded& e) {
        EXPECT_EQ(e.why, sim::RunEnded::Why::kTimeUp);
      }
      seen.end = b.now();
      seen.ram = b.panel().ram();
      seen.at_once = b.i2c().written_at_once() - before;
      b.trace().flush();
      seen.lines = board_->lines;
      return seen;
    };
    const Seen one_by_one = run(true), at_once = run(false);
    EXPECT_EQ(one_by_one.at_once, 0u);
    EXPECT_GT(at_once.at_once, 0u) << "some went at once";
    EXPECT_EQ(at_once.end, one_by_one.end);
    EXPECT_EQ(at_once.ram, one_by_one.ram);
    EXPECT_EQ(at_once.lines, one_by_one.lines);
  }
}

TEST_F(Kit, PagePushSendsOnlyTheRunsOfChangedPages) {
  board_ = &test::fresh_board("", sim::kForever, [](sim::BoardConfig& c) { c.page_push = true; });
  ASSERT_TRUE(kit_.begin(SSD1306_SWITCHCAPVCC, 0x3C));
  board_->lines.clear();
  kit_.display();
  EXPECT_EQ(panel_traffic().size(), 36u) << "the first push after begin sends every page";

  board_->lines.clear();
  kit_.drawPixel(0, 9, SSD1306_WHITE);     // page 1
  kit_.drawPixel(127, 23, SSD1306_WHITE);  // page 2
  kit_.drawPixel(5, 63, SSD1306_WHITE);    // page 7
  kit_.display();
  const auto tx = panel_traffic();
  ASSERT_EQ(tx.size(), 2u + 9u + 2u + 5u);  // pages 1..2: 256 bytes; page 7: 128
  EXPECT_EQ(tx[0].str("w"), "002201022100");
  EXPECT_EQ(tx[1].str("w"), "007f");
  EXPECT_EQ(tx[11].str("w"), "002207072100");
  EXPECT_EQ(tx[12].str("w"), "007f");
  EXPECT_TRUE(std::equal(kit_.getBuffer(), kit_.getBuffer() + 1024, board_->board->panel().ram().begin()));

  board_->lines.clear();
  kit_.display();
  EXPECT_TRUE(panel_traffic().empty());
}

}  // namespace
