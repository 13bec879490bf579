// Text from a float or double as the board's core makes it: rounded half away
// from zero by adding half a unit of the last decimal, padded to decimals + 2.
#include <gtest/gtest.h>

#include <Arduino.h>

#include <cmath>

namespace {

TEST(StringFromFloat, RoundsHalfAwayAndPads) {
  struct Case {
    double value;
    unsigned char decimals;
    const char* text;
  };
  const Case cases[] = {
      {1.3431f, 1, "1.3"},   {0.05f, 1, "0.1"},  {4.999995f, 1, "5.0"}, {9.4f, 0, " 9"},
      {27.5f, 0, "28"},      {-2.5f, 0, "-3"},   {0.0, 0, " 0"},       {-9.6f, 0, "-10"},
      {0.0, 1, "0.0"},       {1.25, 1, "1.3"},  // exactly half: away from zero
      {3.14159, 2, "3.14"},  {NAN, 1, "nan"},    {INFINITY, 0, "inf"},
      // Half a unit of the eighth decimal added in one division, not halved ten by ten.
      {1.4999999999999995e-08, 8, "0.00000001"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(String(c.value, c.decimals).c_str(), c.text) << c.value << " with " << int(c.decimals);
  }
  EXPECT_STREQ(String(9.4f, 0).c_str(), " 9") << "from a float";
}

}  // namespace
