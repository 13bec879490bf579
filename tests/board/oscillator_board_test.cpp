// The board's one oscillator from power-up: the loop settles it on the time
// pulse whatever its offset, follows its drift, rests at a rail when it cannot
// reach, and CLK0 and GPIO14 carry its error. Judged by the `probe` events.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/board_run.h"
#include "support/test_names.h"

namespace {

constexpr double kGain = 10000;  // ppb per volt (the model's stated gain)

struct Settling {
  const char* name;
  const char* lines;  // besides `gps sats 8`
  const char* end;
  double vc;          // where the control voltage ends
  double vc_within;
  double ref_hz;      // the oscillator's true frequency at the end
  double ref_within;
};

// The cancelling voltage is 2.4 V less the error over the gain.
const Settling kSettling[] = {
    {"on frequency", "", "60s", 2.4, 0.002, 10e6, 0.01},
    {"offset high", "osc offset 5000\n", "60s", 2.4 - 5000 / kGain, 0.002, 10e6, 0.01},
    {"offset low", "osc offset -8000\n", "60s", 2.4 + 8000 / kGain, 0.002, 10e6, 0.01},
    // 1,000 ppb an hour for 20 minutes: 333 ppb the loop has taken out, with no lag.
    {"drifting", "osc drift 1000 per hour\n", "1200s", 2.4 - 1000.0 / 3 / kGain, 0.002, 10e6, 0.01},
    // 30 ppm high is beyond the pull (2.4 V x 10 ppm/V below the centre): the
    // loop runs to 0 V and the reference stays 6 ppm high.
    {"beyond the pull", "osc 10000300\n", "60s", 0.0, 1e-9, 10000300 * (1 - 24e-6), 0.01},
    // A held control voltage overrides the loop; the oscillator follows it.
    {"held voltage", "vc 3.0\n", "30s", 3.0, 1e-9, 10e6 * (1 + 6000e-9), 0.01},
};

class OscillatorSettling : public testing::TestWithParam<Settling> {};

TEST_P(OscillatorSettling, ProbeShowsTheLoopOnTheCancellingVoltage) {
  const Settling& c = GetParam();
  test::BoardRun r = test::run_board(std::string("end ") + c.end + "\ngps sats 8\n" + c.lines);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto probes = r.of("probe");
  ASSERT_GT(probes.size(), 20u);
  const sim::TraceEvent& last = probes.back();
  EXPECT_NEAR(last.num("vc"), c.vc, c.vc_within);
  EXPECT_NEAR(last.num("ref_hz"), c.ref_hz, c.ref_within);
  // One a second of board time, from a second after power-up.
  for (size_t i = 0; i < probes.size(); ++i) EXPECT_EQ(probes[i].t, (i + 1) * 1000000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OscillatorSettling, testing::ValuesIn(kSettling),
                         [](const testing::TestParamInfo<Settling>& info) { return test::case_name(info.param.name); });

// 27 MHz saved: CLK0 carries the divider plan's own error (-2.943 ppb,
// docs/si5351.md) on top of the reference's, against the frequency the panel shows.
TEST(OscillatorBoard, Clk0ErrorIsThePlansOnceTheLoopHasSettled) {
  test::BoardRun r = test::run_board("end 60s\ngps sats 8\neeprom C0 FC 9B 01\nosc offset 3000\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const sim::TraceEvent last = r.of("probe").back();
  EXPECT_NEAR(last.num("ref_ppb"), 0, 0.5);
  EXPECT_NEAR(last.num("clk0_ppb"), -2.943 + last.num("ref_ppb"), 0.01);
  EXPECT_NEAR(last.num("clk0_hz"), 27e6 * (1 + last.num("clk0_ppb") * 1e-9), 0.001);
  // The clk0 event stays at the plan's frequency and carries the reference as it was.
  auto clk0 = r.of("clk0");
  ASSERT_FALSE(clk0.empty());
  EXPECT_NEAR(clk0.back().num("hz"), 26999999.921, 0.0005);
  EXPECT_TRUE(clk0.back().has("ref_hz"));
}

// A settling or drifting oscillator changes no clk0 or divider event: they come
// with programming and with `osc` lines only, each with the reference's frequency then.
TEST(OscillatorBoard, OscLinesAloneAddClk0AndDividerEvents) {
  const std::string base = "end 40s\ngps sats 8\neeprom 80 96 98 00\nosc drift 500 per hour\n";
  test::BoardRun quiet = test::run_board(base);
  test::BoardRun moved = test::run_board(base + "30s osc offset 2000\n");
  ASSERT_EQ(quiet.exit_code, 0) << quiet.stderr_text;
  ASSERT_EQ(moved.exit_code, 0) << moved.stderr_text;
  EXPECT_EQ(moved.of("clk0").size(), quiet.of("clk0").size() + 1);
  EXPECT_EQ(moved.of("divider").size(), quiet.of("divider").size() + 1);
  const sim::TraceEvent d = moved.of("divider").back();
  EXPECT_EQ(d.t, 30000000u);
  EXPECT_DOUBLE_EQ(d.num("out_hz"), 100000);
  // 2,000 ppb at once, on a voltage the loop had settled (less the 4 ppb of
  // drift it had taken out, which the new offset replaces).
  EXPECT_NEAR(d.num("ref_hz"), 10e6 * (1 + (2000 - 500.0 * 30 / 3600) * 1e-9), 0.02);
}

// `osc 0`: GPIO14 puts out nothing and CLK0 reports that it has no reference;
// the loop, with no 100 kHz on GPIO14, hunts.
TEST(OscillatorBoard, StoppedOscillatorFeedsNeither) {
  test::BoardRun r = test::run_board("end 40s\ngps sats 8\neeprom 80 96 98 00\n30s osc 0\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const sim::TraceEvent d = r.of("divider").back();
  EXPECT_EQ(d.num("in_hz"), 0);
  EXPECT_EQ(d.num("out_hz"), 0);
  const sim::TraceEvent c = r.of("clk0").back();
  EXPECT_EQ(c.t, 30000000u);
  EXPECT_TRUE(c.is_null("hz"));
  EXPECT_EQ(c.str("invalid"), "no reference: the oscillator is stopped");
  const sim::TraceEvent p = r.of("probe").back();
  EXPECT_EQ(p.num("ref_hz"), 0);
  EXPECT_TRUE(p.is_null("clk0_hz"));
  EXPECT_GT(std::fabs(p.num("vc") - 2.4), 0.85);
}

// The firmware plans for 10 MHz; a 9 MHz nominal puts PLL A at 60 x 9 MHz,
// below its range, and CLK0 says so.
TEST(OscillatorBoard, NominalThatTakesThePllOutOfRangeIsCLK0sReason) {
  test::BoardRun r = test::run_board("end 20s\ngps sats 8\neeprom 80 96 98 00\nosc 9000000\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const sim::TraceEvent c = r.of("clk0").back();
  EXPECT_TRUE(c.is_null("hz"));
  EXPECT_EQ(c.str("invalid").rfind("PLL A: VCO 540.000000 MHz outside 600..900 MHz", 0), 0u) << c.str("invalid");
}

}  // namespace
