// The smoothed chip temperature and its text.
//
// The platform's reading is held at exact values (no 12-bit reading gives 30.0
// exactly); expected values are computed here again in the same single and
// double precision.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "host/adc_hooks.h"
#include "picoTemp.h"
#include "support/unit_board.h"

namespace {

// One call written out from the rules: the new smoothed value.
float reference_step(float smoothed, float previous, float reading) {
  float d = reading - previous;
  return static_cast<float>(static_cast<double>(smoothed) + 0.1 * static_cast<double>(d));
}

class PicoTempTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::fresh_board();
    picoTemp::Temp = 0.0f;  // the values the globals start with
    picoTemp::tempNow = 25.0f;
    picoTemp::previous = 0.0f;
  }
  void TearDown() override { host::release_temp_reading(); }
};

// Each first call in a process of its own, so that the globals have their
// static initial values: the child re-runs the test binary from the start.
TEST(PicoTempFirstCall, FromPowerUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    float reading;
    const char* expected;
  };
  for (const Case& c : {Case{30.0f, "text=28 now=28.000000 temp=30.000000"},
                        Case{20.0f, "text=27 now=27.000000 temp=20.000000"}}) {
    EXPECT_EXIT(
        {
          test::fresh_board();
          host::hold_temp_reading(c.reading);
          String text = picoTemp::get();
          fprintf(stderr, "text=%s now=%f temp=%f", text.c_str(), picoTemp::tempNow, picoTemp::Temp);
          exit(0);
        },
        ::testing::ExitedWithCode(0), c.expected)
        << c.reading << " C";
  }
}

TEST_F(PicoTempTest, TextHasNoDecimalsRoundedHalfAwayFromZero) {
  struct Case {
    float celsius;
    const char* text;
  };
  for (const Case& c : {Case{27.5f, "28"}, Case{9.4f, " 9"}, Case{-2.5f, "-3"}, Case{27.49f, "27"}}) {
    // Settled on the reading: the call leaves the smoothed value where it is.
    picoTemp::tempNow = picoTemp::previous = c.celsius;
    host::hold_temp_reading(c.celsius);
    String text = picoTemp::get();
    ASSERT_EQ(picoTemp::tempNow, c.celsius);
    EXPECT_STREQ(text.c_str(), c.text) << c.celsius;
  }
}

TEST_F(PicoTempTest, EachCallClosesATenthOfTheGap) {
  host::hold_temp_reading(30.0f);
  float smoothed = 25.0f, previous = 0.0f;
  struct Step {
    double near;
    const char* text;
  };
  for (const Step& step : {Step{28.0, "28"}, Step{28.2, "28"}, Step{28.38, "28"}, Step{28.542, "29"}}) {
    smoothed = reference_step(smoothed, previous, 30.0f);
    previous = smoothed;
    String text = picoTemp::get();
    EXPECT_EQ(picoTemp::tempNow, smoothed);
    EXPECT_NEAR(picoTemp::tempNow, step.near, 1e-5);
    EXPECT_EQ(picoTemp::previous, smoothed);
    EXPECT_EQ(picoTemp::Temp, 30.0f);
    EXPECT_STREQ(text.c_str(), step.text);
  }
}

// The product and the sum in double, rounded once to single: on starts and
// readings where rounding in single precision on the way would give another
// value, the smoothed value is the reference's to the bit.
TEST_F(PicoTempTest, SmoothsInDoubleRoundedToSingle) {
  uint32_t lcg = 7;
  auto next = [&lcg] { return (lcg = lcg * 1664525u + 1013904223u) >> 8; };
  int found = 0;
  for (int tries = 0; found < 20 && tries < 100000; ++tries) {
    float start = 20.0f + static_cast<float>(next() % 100000) * 0.000137f;
    float reading = -20.0f + static_cast<float>(next() % 100000) * 0.00111f;
    float expected = reference_step(start, start, reading);
    float d = reading - start;
    float all_single = start + 0.1f * d;
    float product_single = start + static_cast<float>(0.1 * static_cast<double>(d));
    if (expected == all_single && expected == product_single) continue;
    ++found;
    picoTemp::tempNow = picoTemp::previous = start;
    host::hold_temp_reading(reading);
    picoTemp::get();
    ASSERT_EQ(picoTemp::tempNow, expected) << "from " << start << " with " << reading;
  }
  EXPECT_EQ(found, 20);
}

}  // namespace
