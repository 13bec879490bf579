// The panel model on its own, fed raw I2C transactions: the control byte,
// the addressing modes and windows, commands split across transactions, and
// the frames it records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "support/unit_board.h"

namespace {

// One transaction of n bytes: as a run after one control byte (0x40 data, 0x00
// commands), or each byte with its own (the same with Co, 0x80, set).
std::vector<uint8_t> transaction(uint8_t control, bool run, const uint8_t* bytes, size_t n) {
  std::vector<uint8_t> t;
  if (run) {
    t.push_back(control);
    t.insert(t.end(), bytes, bytes + n);
  } else {
    for (size_t k = 0; k < n; ++k) t.insert(t.end(), {static_cast<uint8_t>(control | 0x80), bytes[k]});
  }
  return t;
}

class Panel : public ::testing::Test {
 protected:
  void SetUp() override { board_ = &test::fresh_board(); }
  bool send(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> v(bytes);
    return board_->board->i2c().write(0x3C, v.data(), v.size());
  }
  sim::Ssd1306Panel& panel() { return board_->board->panel(); }
  uint8_t at(int page, int col) { return panel().ram()[page * 128 + col]; }

  test::UnitBoard* board_ = nullptr;
};

TEST_F(Panel, PowersUpDarkWithItsResetState) {
  EXPECT_FALSE(panel().display_on());
  EXPECT_FALSE(panel().charge_pump());
  EXPECT_FALSE(panel().picture().on);
  EXPECT_EQ(panel().contrast(), 0x7F);
  EXPECT_EQ(panel().addressing(), sim::Ssd1306Panel::Addressing::kPage);
  int set = 0;
  for (uint8_t b : panel().ram()) set += b != 0;
  EXPECT_GT(set, 900) << "RAM is not cleared at power-up";
}

TEST_F(Panel, HorizontalAddressingWrapsInsideItsWindow) {
  ASSERT_TRUE(send({0x00, 0x20, 0x00, 0x21, 10, 12, 0x22, 2, 3}));
  ASSERT_TRUE(send({0x40, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(at(2, 10), 7) << "after the window's last byte it starts over";
  EXPECT_EQ(at(2, 11), 2);
  EXPECT_EQ(at(2, 12), 3);
  EXPECT_EQ(at(3, 10), 4);
  EXPECT_EQ(at(3, 11), 5);
  EXPECT_EQ(at(3, 12), 6);
}

TEST_F(Panel, VerticalAddressingRunsDownThePagesFirst) {
  ASSERT_TRUE(send({0x00, 0x20, 0x01, 0x21, 5, 6, 0x22, 0, 2}));
  ASSERT_TRUE(send({0x40, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(at(0, 5), 7);
  EXPECT_EQ(at(1, 5), 2);
  EXPECT_EQ(at(2, 5), 3);
  EXPECT_EQ(at(0, 6), 4);
  EXPECT_EQ(at(1, 6), 5);
  EXPECT_EQ(at(2, 6), 6);
}

TEST_F(Panel, PageAddressingStaysOnItsPage) {
  const uint8_t below = at(4, 0);
  // Page 3, column 0x7E from its two nibbles.
  ASSERT_TRUE(send({0x00, 0x20, 0x02, 0xB3, 0x0E, 0x17}));
  ASSERT_TRUE(send({0x40, 0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(at(3, 126), 0xAA);
  EXPECT_EQ(at(3, 127), 0xBB);
  EXPECT_EQ(at(3, 0), 0xCC);
  EXPECT_EQ(at(4, 0), below);
  // In horizontal mode the window decides; the page-mode commands are ignored.
  ASSERT_TRUE(send({0x00, 0x20, 0x00, 0xB5, 0x00, 0x10, 0x21, 0, 127, 0x22, 1, 1}));
  ASSERT_TRUE(send({0x40, 0x11}));
  EXPECT_EQ(at(1, 0), 0x11) << "page-mode commands do nothing in horizontal mode";
}

// The same window and data, framed every way the controller accepts.
TEST_F(Panel, CommandsSplitAcrossTransactionsOrSentOneByOneAreTheSame) {
  const std::vector<std::vector<std::vector<uint8_t>>> framings = {
      {{0x00, 0x20, 0x00, 0x21, 40, 41, 0x22, 6, 7}, {0x40, 9, 8, 7, 6}},
      {{0x00, 0x20}, {0x00, 0x00, 0x21}, {0x00, 40}, {0x00, 41, 0x22, 6}, {0x00, 7}, {0x40, 9, 8}, {0x40, 7, 6}},
      // Co set: one byte, then another control byte.
      {{0x80, 0x20, 0x80, 0x00, 0x80, 0x21, 0x80, 40, 0x80, 41, 0x80, 0x22, 0x80, 6, 0x00, 7},
       {0xC0, 9, 0xC0, 8, 0x40, 7, 6}},
  };
  std::vector<uint8_t> first;
  for (size_t i = 0; i < framings.size(); ++i) {
    SCOPED_TRACE(i);
    board_ = &test::fresh_board();
    for (const auto& t : framings[i]) ASSERT_TRUE(board_->board->i2c().write(0x3C, t.data(), t.size()));
    EXPECT_EQ(at(6, 40), 9);
    EXPECT_EQ(at(6, 41), 8);
    EXPECT_EQ(at(7, 40), 7);
    EXPECT_EQ(at(7, 41), 6);
    EXPECT_EQ(panel().addressing(), sim::Ssd1306Panel::Addressing::kHorizontal);
  }
}

// Data in long transactions, split anywhere, must land where the same bytes
// land one by one (Co set): in every mode, in windows that wrap, that start
// beyond their end, and in the whole panel a push uses.
TEST_F(Panel, DataInRunsLandsWhereTheSameBytesOneByOneLand) {
  struct Window {
    uint8_t mode, col_start, col_end, page_start, page_end;
  };
  const Window windows[] = {{0, 0, 127, 0, 7}, {0, 10, 12, 2, 3}, {0, 100, 20, 5, 1}, {0, 127, 127, 7, 7},
                            {1, 5, 9, 0, 2},   {2, 0, 127, 0, 7}};
  for (const Window& w : windows) {
    SCOPED_TRACE(testing::Message() << "mode " << int{w.mode} << " columns " << int{w.col_start} << ".."
                                    << int{w.col_end} << " pages " << int{w.page_start} << ".." << int{w.page_end});
    const std::vector<uint8_t> setup = {0x00, 0x20, w.mode, 0x21, w.col_start, w.col_end, 0x22, w.page_start,
                                        w.page_end, 0xB6, 0x0C, 0x17};
    std::vector<uint8_t> data(1500);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    std::array<uint8_t, sim::kPanelRamSize> one_by_one;
    for (int runs = 0; runs < 2; ++runs) {
      board_ = &test::fresh_board();
      ASSERT_TRUE(board_->board->i2c().write(0x3C, setup.data(), setup.size()));
      size_t at = 0, size = 1;
      while (at < data.size()) {
        size_t n = std::min(size, data.size() - at);
        const std::vector<uint8_t> t = transaction(0x40, runs, data.data() + at, n);
        ASSERT_TRUE(board_->board->i2c().write(0x3C, t.data(), t.size()));
        at += n;
        size = size * 3 % 157 + 1;  // short and long transactions, rows split anywhere
      }
      if (runs) {
        EXPECT_EQ(panel().ram(), one_by_one);
      } else {
        one_by_one = panel().ram();
      }
    }
  }
}

// Commands in long transactions, split anywhere (arguments left for the next
// transaction), must do what the same bytes one by one do (Co set): the same
// registers, pointer, windows and reports. Bytes of every code, with the
// window and mode commands given often, and data between the chunks.
TEST_F(Panel, CommandRunsDoWhatTheSameBytesOneByOneDo) {
  std::vector<uint8_t> stream;
  uint32_t x = 0x2468ACE1u;
  for (int i = 0; i < 6000; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const uint8_t pick = static_cast<uint8_t>(x >> 24);
    static const uint8_t kCommon[] = {0x20, 0x21, 0x22, 0xB3, 0x05, 0x17, 0x8D, 0xAF, 0xA7, 0xD6, 0x23, 0x2F};
    stream.push_back(pick < 96 ? kCommon[pick % sizeof kCommon] : static_cast<uint8_t>(x >> 8));
  }
  struct Seen {
    std::array<uint8_t, sim::kPanelRamSize> ram;
    std::string registers, reports;
  };
  auto seen = [&] {
    const sim::Ssd1306Panel& p = panel();
    const sim::Diagnostics& d = board_->board->diag();
    std::ostringstream regs, reports;
    regs << p.display_on() << p.charge_pump() << p.inverted() << p.entire_on() << int{p.contrast()} << ' '
         << static_cast<int>(p.addressing());
    // The first report's text without its time: bytes in pairs take longer on the bus.
    for (auto c : {sim::DiagClass::kRejected, sim::DiagClass::kUnmodelled}) {
      const std::string& first = d.first(c);
      reports << d.count(c) << ' ' << first.substr(std::min(first.size(), first.find(" s ") + 3)) << ';';
    }
    return Seen{p.ram(), regs.str(), reports.str()};
  };
  Seen one_by_one;
  for (int runs = 0; runs < 2; ++runs) {
    board_ = &test::fresh_board();
    size_t at = 0, size = 1;
    uint8_t data = 0;
    while (at < stream.size()) {
      const size_t n = std::min(size, stream.size() - at);
      const std::vector<uint8_t> t = transaction(0x00, runs, stream.data() + at, n);
      ASSERT_TRUE(board_->board->i2c().write(0x3C, t.data(), t.size()));
      at += n;
      size = size * 5 % 41 + 1;
      // Where the pointer and windows are now shows in the data that follows.
      const std::vector<uint8_t> d = {0xC0, data++, 0xC0, data++, 0xC0, data++};
      ASSERT_TRUE(board_->board->i2c().write(0x3C, d.data(), d.size()));
    }
    const Seen now = seen();
    if (runs) {
      EXPECT_EQ(now.ram, one_by_one.ram);
      EXPECT_EQ(now.registers, one_by_one.registers);
      EXPECT_EQ(now.reports, one_by_one.reports);
    } else {
      one_by_one = now;
    }
  }
}

TEST_F(Panel, FrameRecordsDisplayOnOffAndInverseWhenSomethingChanged) {
  auto frames = [&] { return board_->of("frame"); };
  panel().push_done();
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_FALSE(frames()[0].flag("on"));
  EXPECT_EQ(frames()[0].str("hex").size(), 2048u);

  panel().push_done();
  EXPECT_EQ(frames().size(), 1u) << "nothing changed, no frame";

  send({0x00, 0xAF});
  panel().push_done();
  EXPECT_EQ(frames().size(), 1u) << "on without the charge pump: the glass stays dark";
  send({0x00, 0x8D, 0x14});
  panel().push_done();
  ASSERT_EQ(frames().size(), 2u);
  EXPECT_TRUE(frames()[1].flag("on"));
  EXPECT_FALSE(frames()[1].flag("inverted"));

  send({0x00, 0xA7});
  panel().push_done();
  ASSERT_EQ(frames().size(), 3u);
  EXPECT_TRUE(frames()[2].flag("inverted"));
  EXPECT_EQ(frames()[2].str("hex"), frames()[1].str("hex"));

  send({0x00, 0x21, 0, 0, 0x22, 0, 0});
  send({0x40, 0x5A});
  send({0x00, 0xAE});
  panel().push_done();
  ASSERT_EQ(frames().size(), 4u);
  EXPECT_FALSE(frames()[3].flag("on"));
  EXPECT_EQ(frames()[3].str("hex").substr(0, 2), "5a");
}

TEST_F(Panel, AbsentOrUnpoweredItDoesNotAnswer) {
  board_ = &test::fresh_board("display absent");
  EXPECT_FALSE(send({0x00, 0xAF}));
  EXPECT_FALSE(panel().display_on());

  // Plugged in later, it comes up as from power-on.
  board_ = &test::fresh_board("1s display absent\n2s display present");
  ASSERT_TRUE(send({0x00, 0x8D, 0x14, 0xAF}));
  board_->board->advance_to(sim::ms(1500));
  EXPECT_FALSE(send({0x00, 0xA7}));
  board_->board->advance_to(sim::ms(2500));
  EXPECT_TRUE(send({0x00, 0xA5}));
  EXPECT_FALSE(panel().display_on());
  EXPECT_TRUE(panel().entire_on());
}

}  // namespace
