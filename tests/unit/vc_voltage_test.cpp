// The smoothed loop voltage and the lock padlock it draws.
//
// Expected values come from the steps written out again below (Reference), in
// the same single and double precision, not from the firmware's own code. What
// the padlock field shows is read from the display kit's frame buffer: the
// padlock function clears its whole field (x 3..19, y 45..63) before it draws,
// so a lit pixel at its bottom-right corner, which nothing redraws, is gone
// after each drawing; the crossed padlock reaches (3, 61), below the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "VcVoltage.h"
#include "sim/hardware_map.h"
#include "support/unit_board.h"

namespace {

// One call of the loop-voltage steps, written out from the rules.
struct Reference {
  float vc = 500.0f, previous = 0.0f, actual = 0.0f;
  int32_t y = 0, z = 0;

  // '.' nothing drawn, 'X' crossed padlock, 'P' plain padlock.
  char call(int reading) {
    float d = static_cast<float>(reading) - previous;
    float smoothed = static_cast<float>(static_cast<double>(vc) + 0.3 * static_cast<double>(d));
    bool out_of_band = smoothed > previous + 80.0f || smoothed < previous - 80.0f;
    vc = smoothed;
    previous = smoothed;
    actual = static_cast<float>(static_cast<double>(smoothed) * 0.001221);
    (out_of_band ? y : z) += 1;
    if (y > 1) {
      y = 0;
      return 'X';
    }
    if (z > 1) {
      z = 0;
      return 'P';
    }
    return '.';
  }
};

// Puts the loop voltage of the present board at `counts` exactly.
void feed(int counts) { sim::Board::get().vc().hold(counts * sim::board_design::kVoltsPerCount); }

void arm_probe() { display.drawPixel(19, 63, SSD1306_WHITE); }
// What the call since arm_probe() drew: '.', 'X' or 'P' ('#' when drawn but the
// kit cannot show which).
char probe(bool kit_draws_lines) {
  if (display.getPixel(19, 63)) return '.';
  if (!kit_draws_lines) return '#';
  return display.getPixel(3, 61) ? 'X' : 'P';
}

class VcVoltageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::fresh_board();
    analogReadResolution(12);
    ASSERT_TRUE(OLED::check());
    display.clearDisplay();
    power_up_state();
  }
  // The values the firmware's globals start with.
  static void power_up_state() {
    VcVoltage::Vc = 500.0f;
    VcVoltage::previous = 0.0f;
    VcVoltage::actual = 0.0f;
    VcVoltage::y = 0;
    VcVoltage::z = 0;
  }
  static void settled_at(float counts, Reference* ref) {
    VcVoltage::Vc = VcVoltage::previous = counts;
    ref->vc = ref->previous = counts;
  }
  // Whether the crossed padlock can be told from the plain one in this kit.
  static bool kit_draws_lines() {
    display.clearDisplay();
    OLED::showLock(true);
    bool lines = display.getPixel(3, 61);
    display.clearDisplay();
    return lines;
  }
};

// The first call after power-up, each in a process of its own so that the
// firmware's globals have their static initial values, not ones a test wrote
// back: the child re-runs the test binary from the start.
TEST(VcVoltageFirstCall, FromPowerUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int counts;
    const char* text;
  };
  for (const Case& c : {Case{2000, "1.3"}, Case{0, "0.6"}, Case{4095, "2.1"}}) {
    Reference ref;
    ref.call(c.counts);
    char expected[128];
    snprintf(expected, sizeof expected, "text=%s vc=%.4f actual=%.7f drawn=.", c.text, ref.vc, ref.actual);
    EXPECT_EXIT(
        {
          test::fresh_board();
          analogReadResolution(12);
          if (!OLED::check()) exit(2);
          feed(c.counts);
          arm_probe();
          String text = VcVoltage::volts();
          fprintf(stderr, "text=%s vc=%.4f actual=%.7f drawn=%c", text.c_str(), VcVoltage::Vc,
                  VcVoltage::actual, probe(false));
          exit(0);
        },
        ::testing::ExitedWithCode(0), std::regex_replace(expected, std::regex("[.]"), "\\."))
        << c.counts << " counts";
  }
}

struct Sequence {
  const char* name;
  bool from_power_up;  // else settled at 2000 counts
  std::vector<int> counts;
  const char* padlocks;  // what each call draws, by the rules
};

const std::vector<Sequence>& sequences() {
  static const std::vector<Sequence> kCases = {
      {"the first call draws nothing; a second out-of-band call draws the crossed padlock", true,
       {2000, 4000}, ".X"},
      {"two in-band calls draw the plain padlock, and so on every second call", false,
       {2000, 2000, 2000, 2000, 2000, 2000}, ".P.P.P"},
      {"calls alternating out of band and in band draw each padlock every fourth call", false,
       {3000, 2300, 1300, 2000, 3000, 2300, 1300, 2000}, "..XP..XP"},
      {"after the first call, the next out-of-band call draws the crossed padlock at once", true,
       {2000, 1100, 1100, 1100, 3000}, "..P.X"},
      {"neither count is cleared by a call of the other kind", false, {2000, 3000, 2300, 1300}, "..PX"},
  };
  return kCases;
}

TEST_F(VcVoltageTest, PadlockIsRedrawnOnTheCallsTheRulesSay) {
  for (const Sequence& s : sequences()) {
    SCOPED_TRACE(s.name);
    power_up_state();
    Reference ref;
    if (!s.from_power_up) settled_at(2000, &ref);
    std::string expected, rules, seen;
    for (int counts : s.counts) {
      feed(counts);
      arm_probe();
      VcVoltage::volts();
      seen += probe(false);
      char r = ref.call(counts);
      rules += r == '.' ? '.' : '#';
      EXPECT_EQ(VcVoltage::y, ref.y);
      EXPECT_EQ(VcVoltage::z, ref.z);
    }
    for (const char* p = s.padlocks; *p; ++p) expected += *p == '.' ? '.' : '#';
    EXPECT_EQ(rules, expected) << "the table disagrees with the reference steps";
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(VcVoltageTest, PadlockIsCrossedOutOfBandAndPlainInBand) {
  ASSERT_TRUE(kit_draws_lines()) << "the display kit draws no lines: the two padlocks look alike";
  for (const Sequence& s : sequences()) {
    SCOPED_TRACE(s.name);
    power_up_state();
    Reference ref;
    if (!s.from_power_up) settled_at(2000, &ref);
    std::string seen;
    for (int counts : s.counts) {
      feed(counts);
      arm_probe();
      VcVoltage::volts();
      seen += probe(true);
    }
    EXPECT_EQ(seen, s.padlocks);
  }
}

// A smoothed value that moves by exactly 80.0 counts is in band; one float step
// more is out of band. Which previous values give exactly 80.0 is searched with
// the reference steps; with one in-band call already counted, an in-band call
// draws the plain padlock and an out-of-band one draws nothing.
TEST_F(VcVoltageTest, AMoveOfExactly80CountsIsInBand) {
  struct Edge {
    int reading;
    float start;
    bool in_band;
  };
  std::vector<Edge> edges;
  for (int sign : {1, -1}) {
    for (bool exact : {true, false}) {
      int reading = sign > 0 ? 1267 : 733;
      // 0.3 x (reading - start) is near 80 for these starts.
      float lo = static_cast<float>(reading - sign * 266.7667), hi = static_cast<float>(reading - sign * 266.5667);
      if (lo > hi) std::swap(lo, hi);
      for (float p = lo; p < hi; p = std::nextafter(p, 1e9f)) {
        Reference r;
        r.vc = r.previous = p;
        r.call(reading);
        float edge = sign > 0 ? p + 80.0f : p - 80.0f;
        float past = std::nextafter(edge, sign > 0 ? 1e9f : -1e9f);
        if (r.vc == (exact ? edge : past)) {
          edges.push_back({reading, p, exact});
          break;
        }
      }
    }
  }
  ASSERT_EQ(edges.size(), 4u) << "no start value found for one of the edges";
  for (const Edge& e : edges) {
    SCOPED_TRACE(::testing::Message() << "start " << e.start << ", reading " << e.reading);
    VcVoltage::Vc = VcVoltage::previous = e.start;
    VcVoltage::y = 0;
    VcVoltage::z = 1;
    feed(e.reading);
    arm_probe();
    VcVoltage::volts();
    EXPECT_EQ(probe(false), e.in_band ? '#' : '.');
    EXPECT_EQ(VcVoltage::y, e.in_band ? 0 : 1);
  }
}

TEST_F(VcVoltageTest, LongRunsAtTheRailsEndAtZeroAndFiveVolts) {
  for (auto [counts, text] : {std::pair{0, "0.0"}, std::pair{4095, "5.0"}}) {
    power_up_state();
    feed(counts);
    String last;
    for (int i = 0; i < 500; ++i) last = VcVoltage::volts();
    EXPECT_STREQ(last.c_str(), text) << counts << " counts held";
  }
}

// Whatever the readings, the text is digit, point, digit, within rounding of the
// volts that the reference steps give, and those volts are the same to the bit.
TEST_F(VcVoltageTest, TextIsAlwaysDigitPointDigitOfTheExactSmoothedVolts) {
  Reference ref;
  uint32_t lcg = 12345;
  const std::regex form("[0-9][.][0-9]");
  for (int i = 0; i < 3000; ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    int counts = (i / 100) % 3 == 0 ? static_cast<int>(lcg >> 20)  // anywhere
                 : (i / 100) % 3 == 1 ? 0
                                      : 4095;  // runs at the rails
    feed(counts);
    String text = VcVoltage::volts();
    ref.call(counts);
    ASSERT_TRUE(std::regex_match(text.c_str(), form)) << '"' << text.c_str() << "\" after " << counts;
    ASSERT_NEAR(atof(text.c_str()), ref.actual, 0.05 + 1e-6) << "call " << i;
    ASSERT_EQ(VcVoltage::actual, ref.actual);
  }
}

}  // namespace
