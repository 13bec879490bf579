// The loop voltage, the lock padlock and the chip temperature on the monitor
// screen, from power-up on the simulated board.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/board_run.h"

namespace {

// Left alone: the receiver starts cold, the loop hunts until its time pulse is
// at 100 kHz (about 32 s after power-up), the die warms.
const char* const kLeftAlone = "end 75s\n";

// The scenario drives the loop: steady, then jumping, then steady again, and a
// power cycle in the middle of it.
const char* const kDriven = R"(end 40s
0s gps sats 8
0s temp 30
0s vc 2.442
8s vc 4.0
+1s vc 1.0
+1s vc 4.0
+1s vc 1.0
+1s vc 4.0
+1s vc 1.0
14s vc 2.4
25s power cycle
)";

const test::BoardRun& run_of(const char* scenario) {
  static std::map<const char*, test::BoardRun> runs;
  auto it = runs.find(scenario);
  if (it == runs.end()) it = runs.emplace(scenario, test::run_board(scenario)).first;
  return it->second;
}

struct Shown {
  double t;  // seconds
  std::string s;
};

// The texts printed into one field of the monitor screen.
std::vector<Shown> field(const test::BoardRun& r, int x, int y) {
  std::vector<Shown> out;
  for (const auto& e : r.of("text")) {
    if (e.num("x") == x && e.num("y") == y) out.push_back({e.t / 1e6, e.str("s")});
  }
  return out;
}
std::vector<Shown> volts_field(const test::BoardRun& r) { return field(r, 2, 2); }
std::vector<Shown> temp_field(const test::BoardRun& r) { return field(r, 101, 2); }

// What the padlock field (x 3..19, y 45..63) of each pushed frame shows: 'X'
// crossed (the strokes end at y 61, below the padlock), 'P' plain.
std::vector<Shown> padlocks(const test::BoardRun& r) {
  std::vector<Shown> out;
  for (const auto& e : r.of("frame")) {
    std::vector<uint8_t> ram = sim::hex_bytes(e.str("hex"));
    if (ram.size() != 1024) continue;
    auto lit = [&](int x, int y) { return (ram[x + (y / 8) * 128] >> (y & 7)) & 1; };
    if (lit(3, 61) && lit(16, 61)) {
      out.push_back({e.t / 1e6, "X"});
    } else if (lit(7, 45)) {  // the top of the shackle
      out.push_back({e.t / 1e6, "P"});
    }
  }
  return out;
}

std::set<std::string> between(const std::vector<Shown>& v, double from, double to) {
  std::set<std::string> out;
  for (const auto& s : v) {
    if (s.t >= from && s.t < to) out.insert(s.s);
  }
  return out;
}

const Shown* first_after(const std::vector<Shown>& v, double t) {
  for (const auto& s : v) {
    if (s.t >= t) return &s;
  }
  return nullptr;
}

TEST(HealthOnTheBoard, LeftAloneTheVoltageWandersThenSettlesAndTheDieWarms) {
  const test::BoardRun& r = run_of(kLeftAlone);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<Shown> volts = volts_field(r), temps = temp_field(r);
  ASSERT_GT(volts.size(), 40u);
  ASSERT_EQ(temps.size(), volts.size());
  const std::regex one_decimal("[0-9][.][0-9]"), no_decimals("[ -]?[0-9]{1,2}");
  for (const auto& v : volts) EXPECT_TRUE(std::regex_match(v.s, one_decimal)) << '"' << v.s << "\" at " << v.t;
  for (const auto& v : temps) EXPECT_TRUE(std::regex_match(v.s, no_decimals)) << '"' << v.s << "\" at " << v.t;

  EXPECT_GE(between(volts, 0, 30).size(), 5u) << "the hunting loop's voltage should move about";
  EXPECT_EQ(between(volts, 50, 75), std::set<std::string>{"2.4"});

  // 25 C at power-up plus a tenth of the first reading, then up towards 35 C.
  EXPECT_EQ(temps.front().s, "28");
  EXPECT_GE(std::stoi(temps.back().s), 31);
  EXPECT_LE(std::stoi(temps.back().s), 33);
}

TEST(HealthOnTheBoard, DrivenTheFirstCallsOfEachPowerUpStartFromTheInitialValues) {
  const test::BoardRun& r = run_of(kDriven);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<Shown> volts = volts_field(r), temps = temp_field(r);
  ASSERT_FALSE(volts.empty());
  ASSERT_FALSE(temps.empty());
  // 2000 counts: 500 + 0.3 x 2000 = 1100 counts, 1.34 V. About 30 C: 25 + 3.0.
  EXPECT_EQ(volts.front().s, "1.3");
  EXPECT_EQ(temps.front().s, "28");
  EXPECT_EQ(between(volts, 20, 25), std::set<std::string>{"2.4"});
  EXPECT_EQ(between(temps, 20, 25), std::set<std::string>{"30"});
  // After the power cycle the firmware starts afresh; the voltage is still 2.4 V
  // (1966 counts: 1090 counts, 1.33 V) and the die still at 30 C.
  const Shown* v = first_after(volts, 25.5);
  const Shown* t = first_after(temps, 25.5);
  ASSERT_TRUE(v && t);
  EXPECT_EQ(v->s, "1.3");
  EXPECT_EQ(t->s, "28");
}

TEST(HealthOnTheBoard, LeftAloneThePadlockGoesFromCrossedToPlainAsTheLoopSettles) {
  const test::BoardRun& r = run_of(kLeftAlone);
  ASSERT_FALSE(r.of("frame").empty()) << "the display kit pushed no frame";
  std::vector<Shown> shown = padlocks(r);
  EXPECT_EQ(between(shown, 0, 30), std::set<std::string>{"X"});
  EXPECT_EQ(between(shown, 50, 75), std::set<std::string>{"P"});
}

TEST(HealthOnTheBoard, DrivenThePadlockFollowsTheLoop) {
  const test::BoardRun& r = run_of(kDriven);
  ASSERT_FALSE(r.of("frame").empty()) << "the display kit pushed no frame";
  std::vector<Shown> shown = padlocks(r);
  EXPECT_EQ(between(shown, 9.5, 15), std::set<std::string>{"X"}) << "while the voltage jumps";
  EXPECT_EQ(between(shown, 20, 25), std::set<std::string>{"P"}) << "once it is steady";
}

}  // namespace
