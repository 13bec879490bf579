// The live board's header: the speed asked and the speed the board really reached.
#include "tools/skyref-sim/speed_meter.h"

#include <gtest/gtest.h>

namespace skyref {
namespace {

using std::chrono::milliseconds;

TEST(SpeedMeter, ReachedIsVirtualTimeOverWallTimeOfTheLastSeconds) {
  SpeedMeter m;
  auto t0 = SpeedMeter::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_LT(m.reached(), 0);  // nothing known yet
  m.see(t0, 0);
  m.see(t0 + milliseconds(100), 320000000);  // a tenth of a second is too short to say
  EXPECT_LT(m.reached(), 0);
  // 3,200 virtual seconds a wall second for two seconds.
  for (int i = 1; i <= 20; ++i) m.see(t0 + milliseconds(100 * i), 320000000ull * i);
  EXPECT_NEAR(m.reached(), 3200, 1);
  // Then it slows to 100x: after the window only the slow part counts.
  uint64_t v = 6400000000ull;
  for (int i = 1; i <= 50; ++i) m.see(t0 + milliseconds(2000 + 100 * i), v + 10000000ull * i);
  EXPECT_NEAR(m.reached(), 100, 1);
  // A new power-up from an earlier time starts the count again.
  m.see(t0 + milliseconds(8000), 5);
  EXPECT_LT(m.reached(), 0);
}

TEST(SpeedMeter, WordsShowBothSpeedsAsTheyAre) {
  struct Case {
    double asked, reached;
    const char* words;
  };
  const Case cases[] = {
      {10000, 3212.4, "speed 10000x, reached 3212x"},
      {100, 99.96, "speed 100x, reached 100.0x"},
      {100, 57.25, "speed 100x, reached 57.2x"},
      {1, 0.998, "speed 1x, reached 1x"},
      {0.5, 0.5, "speed 0.5x, reached 0.5x"},
      {2.5, -1, "speed 2.5x, reached ..."},
  };
  for (const Case& c : cases) EXPECT_EQ(SpeedMeter::words(c.asked, c.reached), c.words);
}

}  // namespace
}  // namespace skyref
