// The frequency editor and the saved frequency from power-up: the whole
// firmware on the simulated board, judged by what its pins, buses and screen
// showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/board_run.h"
#include "tools/skyref-sim/live_link.h"
#include "tools/soak/soak.h"

namespace {

using test::BoardRun;

constexpr uint64_t kMs = 1000;  // trace times are microseconds

// One new output setting on the bus: registers 26..33 and 44..46, then the PLL
// reset (register 177) at `t`.
struct Setting {
  uint64_t t;
  std::vector<uint8_t> image;
};

std::vector<Setting> settings(const BoardRun& r, uint64_t from = 0, uint64_t to = UINT64_MAX) {
  static const uint8_t kOrder[] = {26, 27, 28, 29, 30, 31, 32, 33, 44, 45, 46};
  std::vector<Setting> out;
  std::vector<uint8_t> regs, image;
  for (const auto& e : r.of("i2c")) {
    if (e.str("addr") != "60") continue;
    auto w = sim::hex_bytes(e.str("w"));
    if (w.size() != 2) continue;
    if (w[0] == 177) {
      bool whole = regs.size() == 11 && std::equal(regs.begin(), regs.end(), kOrder);
      if (whole && e.t >= from && e.t < to) out.push_back({e.t, image});
      regs.clear();
      image.clear();
    } else if (w[0] == 26 || !regs.empty()) {
      if (w[0] == 26) regs.clear(), image.clear();
      regs.push_back(w[0]);
      image.push_back(w[1]);
    }
  }
  return out;
}

std::vector<uint64_t> power_ons(const BoardRun& r) {
  std::vector<uint64_t> out;
  for (const auto& e : r.of("power")) {
    if (e.flag("on")) out.push_back(e.t);
  }
  return out;
}

// The monitor format, worked out apart from the firmware (the soak checks by it too).
using soak::monitor_text;

uint64_t first_text(const BoardRun& r, const std::string& s, uint64_t from = 0) {
  for (const auto& e : r.of("text")) {
    if (e.t >= from && e.str("s") == s) return e.t;
  }
  return UINT64_MAX;
}

std::vector<sim::TraceEvent> leds(const BoardRun& r, uint64_t from) {
  std::vector<sim::TraceEvent> out;
  for (const auto& e : r.of("led")) {
    if (e.t >= from) out.push_back(e);
  }
  return out;
}

size_t flash_ops(const BoardRun& r) { return r.of("flash").size(); }

// A push of the whole frame: 1024 bytes in transactions of at most 32 (31 data
// bytes after the control byte), 9 bits a byte with the address, at 400 kHz,
// with a millisecond for the window commands.
constexpr double kPushUs = 34 * (33 * 9 + 2) * 2.5 + 1000;

const char kSky[] = "0s gps sats 8\n0s gps utc 12:35:19\n";

TEST(EditorBoard, TheOutputFollowsTheKnobAndTheSavedValueComesBackAfterAPowerCycle) {
  BoardRun r = test::run_board(std::string("end 21s\n") + kSky +
                               "eeprom 80 96 98 00\n"      // 10 MHz
                               "6s button hold 1500ms\n"   // setting mode at 7.5 s
                               "8s knob cw 3 every 200ms\n"  // 10,000,001 .. 10,000,003
                               "9s knob ccw 1\n"             // 10,000,002
                               "10s button hold 1500ms\n"  // saved at 11.5 s
                               "14s power cycle\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto ons = power_ons(r);
  ASSERT_EQ(ons.size(), 2u);

  EXPECT_NE(first_text(r, "010.000.000", 7500 * kMs), UINT64_MAX) << "the setting screen opens on the saved value";
  auto start1 = settings(r, 0, 7500 * kMs);
  ASSERT_EQ(start1.size(), 1u) << "start-up programs the saved frequency";

  auto steps = settings(r, 7500 * kMs, ons[1]);
  ASSERT_EQ(steps.size(), 4u) << "one new setting per detent";
  // Each detent's last transition comes 3 ms after its first.
  const uint64_t detent_end[] = {8003 * kMs, 8203 * kMs, 8403 * kMs, 9003 * kMs};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_GE(steps[i].t, detent_end[i]);
    EXPECT_LT(steps[i].t, detent_end[i] + 2 * kPushUs + 5 * kMs) << "setting " << i;
  }
  EXPECT_NE(steps[0].image, start1[0].image);
  EXPECT_EQ(steps[3].image, steps[1].image) << "10,000,002 Hz both times";
  for (const char* s : {"010.000.001", "010.000.002", "010.000.003"}) {
    EXPECT_NE(first_text(r, s, 8 * 1000 * kMs), UINT64_MAX) << s;
  }

  uint64_t saved = first_text(r, "Frequency Saved", 11500 * kMs);
  ASSERT_NE(saved, UINT64_MAX);
  EXPECT_EQ(flash_ops(r), 2u) << "one erase and one program";
  auto after_save = r.monitor_frequency(saved);
  ASSERT_FALSE(after_save.empty());
  EXPECT_EQ(after_save[0].str("s"), "10.000.002");

  auto start2 = settings(r, ons[1]);
  ASSERT_EQ(start2.size(), 1u);
  EXPECT_EQ(start2[0].image, steps[1].image) << "the next start programs what was saved";
  auto shown2 = r.monitor_frequency(ons[1]);
  ASSERT_FALSE(shown2.empty());
  EXPECT_EQ(shown2[0].str("s"), "10.000.002");
}

// A long press in the setting mode at 13.5 s, at the frequency the lines before
// it have set.
struct PressCase {
  const char* name;
  const char* record;  // the eeprom line, or ""
  const char* edit;    // between 8 s and 12 s
  uint32_t hz;         // the frequency at the press
  bool saved;
  bool flash_written;
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

const PressCase kPresses[] = {
    {"8 kHz is saved", "eeprom 41 1F 00 00\n", "8s knob ccw 1\n", 8000, true, true},
    {"7999 Hz is refused", "eeprom 40 1F 00 00\n", "8s knob ccw 1\n", 7999, false, false},
    {"1 Hz is refused", "", "8s knob cw 1\n", 1, false, false},
    {"0 is saved without a word", "eeprom 80 96 98 00\n",
     "8s button tap\n8s button tap\n8s button tap\n8s button tap\n8s button tap\n8s button tap\n"
     "8s button tap\n10.5s knob ccw 1\n",  // the cursor to the ten-millions, then 10 MHz down
     0, true, true},
    {"16777215 Hz, bytes FF FF FF 00, is kept", "eeprom FE FF FF 00\n", "8s knob cw 1\n", 16777215, true, true},
    {"the stored value again leaves the flash alone", "eeprom 80 96 98 00\n", "", 10000000, true, false},
};

class LongPressInTheEditor : public testing::TestWithParam<PressCase> {};

TEST_P(LongPressInTheEditor, SavesZeroOrAtLeast8kHzAndRefusesTheRest) {
  const PressCase& c = GetParam();
  const uint64_t release = 13500 * kMs;
  BoardRun r = test::run_board(std::string("end 24s\n") + kSky + c.record +
                               "6s button hold 1500ms\n" + c.edit +
                               "12s button hold 1500ms\n"
                               "17s knob cw 1\n"  // still in the setting mode?
                               "18s power cycle\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto ons = power_ons(r);
  ASSERT_EQ(ons.size(), 2u);
  auto before = settings(r, 0, release);

  EXPECT_EQ(flash_ops(r), c.flash_written ? 2u : 0u);
  uint64_t refused = first_text(r, "Error < 8kHz", release);
  if (!c.saved) {
    ASSERT_NE(refused, UINT64_MAX);
    auto l = leds(r, release);
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[0].str("rgb"), "#ff0000");
    EXPECT_LT(l[0].t, release + 5 * kMs);
    EXPECT_EQ(l[1].str("rgb"), "#005000");
    uint64_t held = l[1].t - l[0].t;
    EXPECT_GE(held, 3000 * kMs) << "red for the whole notice";
    EXPECT_LE(held, 3000 * kMs + 2 * kPushUs + kMs) << "and for the pushes around it, no more";
    EXPECT_EQ(settings(r, 17 * 1000 * kMs, ons[1]).size(), 1u) << "the setting mode goes on";
    return;
  }
  EXPECT_EQ(refused, UINT64_MAX);
  EXPECT_EQ(first_text(r, "Frequency Saved", release) != UINT64_MAX, c.hz != 0);
  EXPECT_TRUE(settings(r, release, ons[1]).empty()) << "back in monitor mode the knob does nothing";

  auto start2 = settings(r, ons[1]);
  auto shown2 = r.monitor_frequency(ons[1]);
  if (c.hz == 0) {
    EXPECT_TRUE(start2.empty()) << "no frequency: the next start leaves the synthesiser alone";
    EXPECT_TRUE(shown2.empty()) << "and shows an empty field";
    return;
  }
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(start2.size(), 1u);
  EXPECT_EQ(start2[0].image, before.back().image) << "the next start programs what was saved";
  ASSERT_FALSE(shown2.empty());
  EXPECT_EQ(shown2[0].str("s"), monitor_text(c.hz));
}

INSTANTIATE_TEST_SUITE_P(Cases, LongPressInTheEditor, testing::ValuesIn(kPresses),
                         [](const testing::TestParamInfo<PressCase>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) n += isalnum(*p) ? *p : '_';
                           return n;
                         });

TEST(SavedFrequencyAtStart, RecordsOfOnly00AndFFBytesAreFrequencies) {
  struct Case {
    const char* record;
    const char* shown;
  } cases[] = {
      {"00 FF 00 00", "65.280"},     {"FF FF 00 00", "65.535"},     {"00 00 FF 00", "16.711.680"},
      {"FF 00 FF 00", "16.711.935"}, {"00 FF FF 00", "16.776.960"}, {"FF FF FF 00", "16.777.215"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    BoardRun r = test::run_board(std::string("end 6s\n") + kSky + "eeprom " + c.record + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(settings(r).size(), 1u);
    auto shown = r.monitor_frequency();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].str("s"), c.shown);
  }
}

TEST(SavedFrequencyAtStart, ARecordOutOfRangeStartsWithNoFrequency) {
  // 160,000,001 Hz: beyond what the synthesiser can make, never saved by the editor.
  BoardRun r = test::run_board(std::string("end 9s\n") + kSky +
                               "eeprom 01 68 89 09\n6s button hold 1500ms\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(settings(r).empty()) << "nothing sent to the synthesiser";
  EXPECT_TRUE(r.monitor_frequency().empty());
  EXPECT_NE(first_text(r, "000.000.000", 7500 * kMs), UINT64_MAX) << "the editor starts from 0";
}

TEST(EditorBoard, LeavingTheModeRunsAMonitorPassAtOnce) {
  {
    // Sentences kept coming while editing: a fresh line is read as soon as one ends.
    BoardRun r = test::run_board(std::string("end 12s\n") + kSky +
                                 "6s button hold 1500ms\n8s button hold 1500ms\n");
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    uint64_t back = first_text(r, "UTC", 9500 * kMs);
    ASSERT_NE(back, UINT64_MAX);
    uint64_t line = UINT64_MAX;
    for (const auto& e : r.of("text")) {
      if (e.t >= back && e.num("x") == 17 && e.num("y") == 18) {
        line = e.t;
        break;
      }
    }
    EXPECT_LT(line, back + 1100 * kMs) << "the time comes with the first line after the mode";
  }
  {
    // The receiver fell silent just before the edit, with no byte left waiting:
    // the monitor pass after it finds the silence too long at once.
    BoardRun r = test::run_board(std::string("end 12s\n") + kSky +
                                 "5.5s gps silent\n6s button hold 1500ms\n8s button hold 1500ms\n");
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    uint64_t back = first_text(r, "UTC", 9500 * kMs);
    ASSERT_NE(back, UINT64_MAX);
    uint64_t fault = first_text(r, "Can't access GPS", back);
    EXPECT_LT(fault, back + 2 * kPushUs + kMs) << "fault 200 without another 3 s";
    auto l = leds(r, back);
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0].str("rgb"), "#ff0000");
    EXPECT_EQ(l[1].str("rgb"), "#000000");
    EXPECT_NEAR(double(l[1].t - l[0].t), 200 * kMs, kMs) << "the 200 fault's blink";
  }
}

// The power fails during the save of 10,000,001 Hz over 10,000,000 Hz, after N
// bytes of the commit: the 4096 of the erase, then the 256 of the page. What the
// next start programs is the old value, the new one, or nothing.
struct CutCase {
  int after_bytes;
  enum { kOld, kNew, kNone } reads;
  bool cut;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << "cut after " << c.after_bytes << " bytes"; }

class FlashCutDuringASave : public testing::TestWithParam<CutCase> {};

TEST_P(FlashCutDuringASave, LeavesTheOldValueTheNewOneOrNone) {
  const CutCase& c = GetParam();
  BoardRun r = test::run_board(std::string("end 18s\n") + kSky +
                               "eeprom 80 96 98 00\n"
                               "5s flash cut " + std::to_string(c.after_bytes) + "\n"
                               "6s button hold 1500ms\n"
                               "8s knob cw 1\n"
                               "9s button hold 1500ms\n"  // saved at 10.5 s
                               "12s power on\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto ons = power_ons(r);
  auto start1 = settings(r, 0, 7500 * kMs);
  auto edit = settings(r, 7500 * kMs, 10500 * kMs);
  ASSERT_EQ(start1.size(), 1u);
  ASSERT_EQ(edit.size(), 1u);
  ASSERT_NE(start1[0].image, edit[0].image);
  if (!c.cut) {
    EXPECT_EQ(ons.size(), 1u) << "the cut asked for lies beyond the commit: no power failure";
    return;
  }
  ASSERT_EQ(ons.size(), 2u);
  auto offs = r.of("power");
  uint64_t off = 0;
  for (const auto& e : offs) {
    if (!e.flag("on")) off = e.t;
  }
  EXPECT_GE(off, 10500 * kMs);
  EXPECT_LT(off, 10500 * kMs + 46 * kMs) << "during the commit";

  auto start2 = settings(r, ons[1]);
  switch (c.reads) {
    case CutCase::kOld:
      ASSERT_EQ(start2.size(), 1u);
      EXPECT_EQ(start2[0].image, start1[0].image);
      break;
    case CutCase::kNew:
      ASSERT_EQ(start2.size(), 1u);
      EXPECT_EQ(start2[0].image, edit[0].image);
      break;
    case CutCase::kNone:
      EXPECT_TRUE(start2.empty());
      EXPECT_TRUE(r.monitor_frequency(ons[1]).empty());
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashCutDuringASave,
                         testing::Values(CutCase{0, CutCase::kOld, true},      // before anything
                                         CutCase{2, CutCase::kOld, true},      // the erase begun
                                         CutCase{2048, CutCase::kOld, true},   // half erased
                                         CutCase{4095, CutCase::kOld, true},   // the erase's last byte to go
                                         CutCase{4096, CutCase::kNone, true},  // erased, nothing programmed
                                         CutCase{4097, CutCase::kNone, true},  // one byte of the record
                                         CutCase{4098, CutCase::kNone, true},  // two bytes of the record
                                         CutCase{4099, CutCase::kNone, true},  // three
                                         CutCase{4100, CutCase::kNew, true},   // the whole record
                                         CutCase{4351, CutCase::kNew, true},   // all but the last byte
                                         CutCase{4352, CutCase::kNew, true},   // all but the end
                                         CutCase{4353, CutCase::kNew, false}),
                         [](const testing::TestParamInfo<CutCase>& i) {
                           return "after_" + std::to_string(i.param.after_bytes) + "_bytes";
                         });

// The live boards' long-press key must open the setting screen whenever it is
// pressed: the firmware first looks at the button only after it has read a
// GGA line and redrawn the monitor, and 1200 ms was then taken as a short press
// once in twenty.
TEST(LongPressKey, OpensTheSettingScreenAtAnyMomentOfTheMonitorsSecond) {
  int missed = 0;
  std::string at;
  for (int ms = 6000; ms < 7000; ms += 20) {
    BoardRun r = test::run_board("end 9s\n" + std::string(kSky) + std::to_string(ms) + "ms button hold " +
                                 std::to_string(skyref::kLongPressKeyMs) + "ms\n");
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    const std::vector<std::string> texts = r.texts();
    if (std::find(texts.begin(), texts.end(), "000.000.000") == texts.end()) {
      ++missed;
      at += " " + std::to_string(ms);
    }
  }
  EXPECT_EQ(missed, 0) << "taken as a short press when pressed at (ms):" << at;
}

}  // namespace
