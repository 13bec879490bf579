// The two frequency texts: the fixed-width setting text and the monitor text
// with dots between groups of three.
#include <gtest/gtest.h>

#include "freqToString.h"

namespace {

// As after power-up: no text built yet.
void forget_earlier_texts() {
  freqToString::done = "";
  freqToString::length = 0;
}

struct Case {
  int32_t hz;
  int digits;
  const char* setting;
  const char* monitor;
};

TEST(FreqToString, BothFormatsForEveryLength) {
  const Case cases[] = {
      {0, 1, "000.000.000", "0"},
      {5, 1, "000.000.005", "5"},
      {42, 2, "000.000.042", "42"},
      {500, 3, "000.000.500", "500"},
      {8000, 4, "000.008.000", "8.000"},
      {10000, 5, "000.010.000", "10.000"},
      {100000, 6, "000.100.000", "100.000"},
      {999999, 6, "000.999.999", "999.999"},
      {1000000, 7, "001.000.000", "1.000.000"},
      {10000000, 8, "010.000.000", "10.000.000"},
      {160000000, 9, "160.000.000", "160.000.000"},
      {999999999, 9, "999.999.999", "999.999.999"},
      // A sign takes a digit's place.
      {-5, 2, "000.000.0-5", "-5"},
      {-100, 4, "000.00-.100", "-.100"},
      {-99999999, 9, "-99.999.999", "-99.999.999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    EXPECT_EQ(freqToString::convert(c.hz, true), c.setting);
    EXPECT_EQ(freqToString::length, c.digits);
    EXPECT_EQ(freqToString::convert(c.hz, false), c.monitor);
    EXPECT_EQ(freqToString::length, c.digits);
    freqToString::length = -1;
    EXPECT_EQ(freqToString::howLong(c.hz), c.digits);
    EXPECT_EQ(freqToString::length, c.digits);
  }
}

// The monitor text's lengths index the screen's table of positions.
TEST(FreqToString, MonitorTextLengthsByDigitCount) {
  const int expected[] = {1, 2, 3, 5, 6, 7, 9, 10, 11};
  int32_t hz = 1;
  for (int n = 1; n <= 9; ++n, hz *= 10) {
    EXPECT_EQ(static_cast<int>(freqToString::convert(hz, false).length()), expected[n - 1]) << n;
  }
}

TEST(FreqToString, TenCharactersOrMoreGiveThePreviousTextUnchanged) {
  forget_earlier_texts();
  EXPECT_EQ(freqToString::convert(1000000000, false), "");
  EXPECT_EQ(freqToString::length, 10);
  EXPECT_EQ(freqToString::convert(1000000000, true), "");

  EXPECT_EQ(freqToString::convert(8000, true), "000.008.000");
  // Whatever format is asked for, the last good text comes back.
  EXPECT_EQ(freqToString::convert(2147483647, false), "000.008.000");
  EXPECT_EQ(freqToString::length, 10);
  EXPECT_EQ(freqToString::convert(-123456789, true), "000.008.000");
  EXPECT_EQ(freqToString::length, 10);
  EXPECT_EQ(freqToString::convert(INT32_MIN, false), "000.008.000");
  EXPECT_EQ(freqToString::length, 11);
  EXPECT_EQ(freqToString::howLong(INT32_MIN), 11);
  EXPECT_EQ(freqToString::howLong(1000000000), 10);
  // The unsigned frequency of a damaged record, passed on unchanged.
  EXPECT_EQ(freqToString::convert(static_cast<int32_t>(4000000000u), false), "000.008.000");

  EXPECT_EQ(freqToString::convert(42, false), "42");
}

TEST(FreqToString, AlternatingFormatsEachGiveTheFormatAskedFor) {
  forget_earlier_texts();
  EXPECT_EQ(freqToString::convert(12345, true), "000.012.345");
  EXPECT_EQ(freqToString::convert(12345, false), "12.345");
  EXPECT_EQ(freqToString::convert(7, true), "000.000.007");
  EXPECT_EQ(freqToString::convert(7654321, false), "7.654.321");
  EXPECT_EQ(freqToString::done, "7.654.321");
}

}  // namespace
