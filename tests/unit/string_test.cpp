// The host String: the behaviours the firmware's texts depend on.
#include <Arduino.h>
#include <gtest/gtest.h>

#include "host/diagnostics.h"

namespace {

struct FloatCase {
  double value;
  unsigned char decimals;
  const char* text;
};

TEST(HostString, FloatTextRoundsHalfAwayFromZeroAndPadsToWidth) {
  const FloatCase cases[] = {
      {1.3431f, 1, "1.3"},  {9.4f, 0, " 9"},   {-2.5f, 0, "-3"},   {27.5f, 0, "28"},
      {0.05, 1, "0.1"},     {4.9999, 1, "5.0"}, {0.0, 1, "0.0"},   {123.456, 2, "123.46"},
      {-0.04, 1, "-0.0"},   {5.0, 1, "5.0"},    {1e3, 0, "1000"},  {7.0, 0, " 7"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(String(c.value, c.decimals).c_str(), c.text) << c.value << " with " << int(c.decimals);
  }
  EXPECT_STREQ(String(NAN, 1).c_str(), "nan");
  EXPECT_STREQ(String(INFINITY, 1).c_str(), "inf");
}

TEST(HostString, IntegersInBase10AndOthers) {
  EXPECT_STREQ(String(-2147483647 - 1).c_str(), "-2147483648");
  EXPECT_STREQ(String(4294967295u).c_str(), "4294967295");
  EXPECT_STREQ(String(255, 16).c_str(), "ff");
  EXPECT_STREQ(String(static_cast<unsigned char>(7)).c_str(), "7");
}

TEST(HostString, ToIntTakesLeadingDigitsAndStopsAtThe32BitLimits) {
  EXPECT_EQ(String("08").toInt(), 8);
  EXPECT_EQ(String("  -12abc").toInt(), -12);
  EXPECT_EQ(String("+7").toInt(), 7);
  EXPECT_EQ(String("").toInt(), 0);
  EXPECT_EQ(String("x12").toInt(), 0);
  EXPECT_EQ(String("99999999999").toInt(), 2147483647);
  EXPECT_EQ(String("-99999999999").toInt(), -2147483647 - 1);
}

TEST(HostString, ConcatKeepsNulBytesWhileCStringFunctionsStopAtThem) {
  String s = "12";
  s += '\0';
  s += ',';
  s += '5';
  EXPECT_EQ(s.length(), 5u);
  EXPECT_EQ(s.indexOf(','), -1);  // the search stops at the NUL
  EXPECT_TRUE(s == "12");         // so does the comparison
  String copy = s;
  EXPECT_EQ(copy.length(), 5u);
  EXPECT_EQ(copy.charAt(3), ',');
  EXPECT_EQ(String(static_cast<char>(0)).length(), 0u);
}

TEST(HostString, SubstringSwapsAndCutsToTheLength) {
  String s = "abcdef";
  EXPECT_STREQ(s.substring(4, 1).c_str(), "bcd");
  EXPECT_STREQ(s.substring(3, 100).c_str(), "def");
  EXPECT_STREQ(s.substring(9).c_str(), "");
  EXPECT_STREQ(s.substring(2).c_str(), "cdef");
}

TEST(HostString, GetBytesCopiesAsACStringAndKeepsWhatFollowsTheTerminator) {
  uint8_t buf[7] = {'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  String("1235").getBytes(buf, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), std::string("1235\0xx", 7));
  String("").getBytes(buf, 7);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], '2');
  String("123519.00").getBytes(buf, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), std::string("123519\0", 7));
  String withNul = "ab";
  withNul += '\0';
  withNul += "cd";
  memset(buf, 'y', sizeof buf);
  withNul.getBytes(buf, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), std::string("ab\0\0\0\0y", 7));
  withNul.getBytes(nullptr, 7);  // nothing happens
}

TEST(HostString, LiveAllocationsAreCounted) {
  long before = host::string_live_allocations();
  {
    String a = "hello";
    String b = a + " world";
    EXPECT_EQ(host::string_live_allocations(), before + 2);
  }
  EXPECT_EQ(host::string_live_allocations(), before);
}

}  // namespace
