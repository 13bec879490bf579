// The oscillator model alone: its error from offset, drift and the control
// voltage, and the frequency the board reads off the panel for the probe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/unit_board.h"

namespace {

using sim::kNsPerSecond;

struct ErrorAt {
  const char* scenario;
  double at_s;
  double free_ppb;
};

TEST(Oscillator, OffsetAndDriftAddUpAsTheLinesSay) {
  const char* const kDrift = "gps silent\nosc offset 1000\n10s osc drift 360 per hour\n";
  const ErrorAt cases[] = {
      {"gps silent\n", 100, 0},
      {kDrift, 10, 1000},
      {kDrift, 20, 1001},  // 360 ppb an hour for 10 s
      {kDrift, 3610, 1360},
      // A new rate keeps what was drifted; a new offset replaces it and the rate goes on.
      {"gps silent\nosc drift 360 per hour\n20s osc drift 0 per hour\n", 40, 2},
      {"gps silent\nosc drift 360 per hour\n20s osc offset -50\n", 40, -48},
  };
  for (const ErrorAt& c : cases) {
    sim::Board& b = *test::fresh_board(c.scenario).board;
    b.advance_to(static_cast<sim::Nanos>(c.at_s * kNsPerSecond));
    EXPECT_NEAR(b.osc().free_ppb(b.now()), c.free_ppb, 1e-9) << c.scenario << " at " << c.at_s << " s";
  }
}

TEST(Oscillator, ControlVoltagePullsTenPpmAVoltAroundTwoPointFour) {
  sim::Board& b = *test::fresh_board("gps silent\nvc 3.4\nosc offset 100\n").board;
  EXPECT_NEAR(b.osc().error_ppb(), 100 + 10000, 1e-6);
  EXPECT_NEAR(b.osc().hz(), 10e6 * (1 + 10100e-9), 1e-6);
  // Where the loop must steer for exactly 10 MHz, and for a GPIO14 a little high.
  EXPECT_NEAR(b.osc().cancelling_volts(10e6, b.now()), 2.4 - 0.01, 1e-12);
  EXPECT_NEAR(b.osc().cancelling_volts(10e6 * (1 + 5000e-9), b.now()), 2.4 + 0.49, 1e-9);
  b.osc().set_nominal(0);
  EXPECT_EQ(b.osc().hz(), 0);
}

TEST(Oscillator, ProbeTakesTheSetFrequencyFromThePanelsFrequencyTexts) {
  struct Printed {
    const char* text;
    uint32_t shown;  // what the board holds after it (starting from 27 MHz)
  };
  const Printed cases[] = {
      {"10.000.000", 10000000}, {"010.000.000", 10000000}, {"8.000", 8000}, {"000.000.000", 0},
      {"2.4", 27000000},        {"12:00:05", 27000000},   {"35", 27000000}, {"1.0000", 27000000},
      {"1.000.0000", 27000000}, {"1234.567", 27000000},   {".000.000", 27000000},
  };
  for (const Printed& c : cases) {
    sim::Board& b = *test::fresh_board("gps silent\n").board;
    b.note_printed(reinterpret_cast<const uint8_t*>("27.000.000"), 10);
    b.note_printed(reinterpret_cast<const uint8_t*>(c.text), strlen(c.text));
    EXPECT_EQ(b.shown_frequency_hz(), c.shown) << c.text;
  }
}

}  // namespace
