// The board's analogue sources: the loop control voltage on GPIO26 and the die
// temperature behind ADC input 4, and their scenario lines.
#include <gtest/gtest.h>

#include <Arduino.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/hardware_map.h"
#include "support/unit_board.h"

namespace {

using sim::kNsPerMs;
using sim::kNsPerSecond;

// A board whose receiver keeps quiet, so that long stretches of time pass quickly.
sim::Board& board_for(const std::string& scenario) {
  return *test::fresh_board("gps silent\n" + scenario).board;
}

TEST(LoopVoltageModel, CountIsTheVoltageOverTheScaleRounded) {
  struct Case {
    double volts;
    int count;
  };
  for (const Case& c : {Case{0.0, 0}, Case{0.00061, 0}, Case{0.000611, 1}, Case{1.0, 819}, Case{2.4, 1966},
                        Case{2.442, 2000}, Case{4.9993, 4094}, Case{5.0, 4095}}) {
    sim::Board& b = board_for("vc " + std::to_string(c.volts));
    EXPECT_EQ(b.vc().count(), c.count) << c.volts << " V";
    // What the firmware reads: the conversion shifted to the resolution it set.
    analogReadResolution(12);
    EXPECT_EQ(analogRead(26), c.count);
    analogReadResolution(10);
    EXPECT_EQ(analogRead(26), c.count >> 2);
  }
}

TEST(LoopVoltageModel, NoiseStaysWithinItsPeakRepeatsAndIsClippedAtTheRails) {
  struct Case {
    const char* scenario;
    int lowest, highest;
  };
  for (const Case& c : {Case{"vc 2.4\nvc noise 10", 1957, 1974},  // (2.4 -+ 0.010) / 0.001221
                        Case{"vc 5\nvc noise 200", 3931, 4095}, Case{"vc 0\nvc noise 200", 0, 164}}) {
    SCOPED_TRACE(c.scenario);
    std::vector<int> first, again;
    for (std::vector<int>* run : {&first, &again}) {
      sim::Board& b = board_for(c.scenario);
      for (int i = 0; i < 2000; ++i) run->push_back(b.vc().count());
    }
    EXPECT_EQ(first, again) << "the same scenario gives the same readings";
    int lo = 4096, hi = -1;
    for (int v : first) lo = std::min(lo, v), hi = std::max(hi, v);
    EXPECT_GE(lo, c.lowest);
    EXPECT_LE(hi, c.highest);
    EXPECT_LE(lo, c.lowest + 5) << "the noise should reach near its peak";
    EXPECT_GE(hi, c.highest - 5);
  }
}

struct Sample {
  double at_s;
  double value;
};

void expect_levels(const char* what, const std::string& scenario, const std::vector<Sample>& samples) {
  SCOPED_TRACE(scenario);
  sim::Board& b = board_for(scenario);
  for (const Sample& s : samples) {
    b.advance_to(static_cast<sim::Nanos>(std::llround(s.at_s * 1e9)));
    double got = std::string(what) == "vc" ? b.vc().volts() : b.temp().celsius();
    EXPECT_NEAR(got, s.value, 1e-9) << what << " at " << s.at_s << " s";
  }
}

TEST(LoopVoltageModel, RampsRunFromThePresentValueAndEndOnTime) {
  expect_levels("vc", "0s vc 1.0\n10s vc ramp 3.0 over 2s\n",
                {{9.999, 1.0}, {10.0, 1.0}, {10.5, 1.5}, {11.0, 2.0}, {12.0, 3.0}, {30.0, 3.0}});
  // A ramp begun during another one starts where that one had got to.
  expect_levels("vc", "0s vc 1.0\n10s vc ramp 3.0 over 2s\n11s vc ramp 1.0 over 500ms\n",
                {{11.0, 2.0}, {11.25, 1.5}, {11.5, 1.0}, {12.0, 1.0}});
  // Set-up lines hold from the start; a step follows at its time.
  expect_levels("vc", "vc 4.2\n2500ms vc 0.5\n", {{0.0, 4.2}, {2.4999, 4.2}, {2.5, 0.5}});
}

TEST(DieTemperatureModel, RampsRunFromThePresentValueAndEndOnTime) {
  expect_levels("temp", "0s temp 20\n5s temp ramp 40 over 4s\n",
                {{4.0, 20.0}, {5.0, 20.0}, {7.0, 30.0}, {9.0, 40.0}, {100.0, 40.0}});
  expect_levels("temp", "temp -2.5\n1s temp ramp 10 over 2000ms\n+500ms temp ramp -40 over 1s\n",
                {{0.0, -2.5}, {1.5, -2.5 + 12.5 / 4}, {2.5, -40.0}});
}

TEST(DieTemperatureModel, WarmsFromRoomTemperatureWhenLeftAlone) {
  expect_levels("temp", "", {{0.0, 25.0}, {60.0, 35.0 - 10.0 / std::exp(1.0)}, {600.0, 35.0 - 10.0 * std::exp(-10.0)}});
}

// The reading is the 12-bit value whose conversion by the platform, in single
// precision, lies nearest to the die's temperature.
TEST(DieTemperatureModel, ReadingIsTheNearestOne) {
  auto convert = [](int raw) { return 27.0f - ((static_cast<float>(raw) * 3.3f / 4096.0f) - 0.706f) / 0.001721f; };
  // Across the range, and just either side of each midpoint between two
  // conversions, where the single-precision steps matter.
  std::vector<double> temps;
  for (int i = -4000; i <= 12500; i += 7) temps.push_back(i / 100.0);
  for (int raw = 660; raw < 1020; ++raw) {  // 125 C down to -40 C
    double mid = (static_cast<double>(convert(raw)) + convert(raw + 1)) / 2;
    temps.push_back(mid + 1e-6);
    temps.push_back(mid - 1e-6);
  }
  sim::Board& b = board_for("");
  for (double t : temps) {
    b.temp().hold(t);
    int raw = b.temp().raw();
    float platform = analogReadTemp(3.3f);
    ASSERT_EQ(platform, convert(raw)) << t << " C";
    ASSERT_LE(std::fabs(platform - t), std::fabs(convert(raw - 1) - t)) << t << " C";
    ASSERT_LE(std::fabs(platform - t), std::fabs(convert(raw + 1) - t)) << t << " C";
  }
}

// Left alone and before the receiver's time pulse is at 100 kHz, the loop hunts:
// every reading is well away from the set point, on either side.
// A settled loop is taken as on its target past kSettledConstants time
// constants, without exp(): that holds only where exp() gives exactly 0.
TEST(LoopVoltageModel, TheSettlingIsLeftOutOnlyWhereItsDecayIsZero) {
  EXPECT_EQ(std::exp(-sim::LoopVoltage::kSettledConstants), 0.0);
}

TEST(LoopVoltageModel, HuntsWhileTheTimePulseIsSlow) {
  sim::Board& b = board_for("");
  int low = 0, high = 0;
  for (int s = 1; s <= 120; ++s) {
    b.advance_to(s * kNsPerSecond + 78 * kNsPerMs);
    ASSERT_FALSE(b.vc().locked());
    double v = b.vc().count() * sim::board_design::kVoltsPerCount;
    ASSERT_GT(std::fabs(v - 2.4), 0.85) << "at " << s << " s";
    (v < 2.4 ? low : high) += 1;
  }
  EXPECT_GT(low, 30);
  EXPECT_GT(high, 30);
}

TEST(HealthScenarioLines, MistakesNameTheLineAndWhatWasExpected) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"0s vc 7", "`vc 7`: 7 V is out of range; the loop voltage goes from 0 to 5 V"},
      {"0s vc -0.1", "-0.1 V is out of range"},
      {"0s vc", "`vc`: expected `vc VOLTS` (0 to 5)"},
      {"0s vc high", "`vc high`: expected `vc VOLTS` (0 to 5), `vc ramp VOLTS over DURATION`"},
      {"0s vc 2.4 V", "`vc 2.4 V`: expected `vc VOLTS`"},
      {"0s vc ramp 3", "`vc ramp 3`: expected `vc VOLTS`"},
      {"0s vc ramp 3 for 2s", "`vc ramp 3 for 2s`: expected `vc VOLTS`"},
      {"0s vc ramp 3 over 2", "`vc ramp 3 over 2`: expected a duration such as 2000ms or 2s after `over`, found `2`"},
      {"0s vc ramp 6 over 2s", "`vc ramp 6 over 2s`: 6 V is out of range"},
      {"0s vc ramp 3 over 0s", "`vc ramp 3 over 0s`: expected a ramp longer than 0"},
      {"0s vc noise", "`vc noise`: expected `vc VOLTS`"},
      {"0s vc noise -3", "`vc noise -3`: -3 mV is out of range; the peak noise goes from 0 to 5000 mV"},
      {"0s vc noise 3mV", "`vc noise 3mV`: expected"},
      {"0s temp", "`temp`: expected `temp CELSIUS` (-40 to 125) or `temp ramp CELSIUS over DURATION`"},
      {"0s temp 126", "`temp 126`: 126 C is out of range; the die temperature goes from -40 to 125 C"},
      {"0s temp warm", "`temp warm`: expected `temp CELSIUS`"},
      {"0s temp ramp 40 over 1min", "found `1min`"},
  };
  for (const Case& c : cases) {
    sim::Scenario sc;
    sim::ScenarioError err;
    std::string text = std::string("end 10s\n# the board as it comes\n") + c.line + "\n";
    ASSERT_FALSE(sim::parse_scenario(text, "s.txt", &sc, &err)) << c.line;
    EXPECT_EQ(err.line, 3) << c.line;
    EXPECT_NE(err.format().find(c.message), std::string::npos) << err.format();
  }
}

TEST(HealthScenarioLines, EveryFormParses) {
  sim::Scenario sc;
  sim::ScenarioError err;
  ASSERT_TRUE(sim::parse_scenario("vc 2.40\n1s vc ramp 0 over 1500ms\n2s vc noise 2.5\n3s temp -40\n"
                                  "+1s temp ramp 125 over 0.5s\nvc 5\ntemp 0\n",
                                  "s.txt", &sc, &err))
      << err.format();
}

}  // namespace
