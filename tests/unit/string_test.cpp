// The host String: the behaviours the firmware's texts depend on.
#include <Arduino.h>
#include <gtest/gtest.h>

#include <string>

#include "host/diagnostics.h"

namespace {

// Compares the host String's conversions, appends, comparisons, case changes, cuts and byte copies
// with literal texts. Several tests put a NUL byte inside a String, because that separates what
// goes by the stored length from what stops at the first NUL. Expected lengths are therefore
// checked beside the C text. The tests build their own Strings and can run in any order; the
// allocation counter is shared, so the last test reads it as a difference.
struct FloatCase {
  double value;
  unsigned char decimals;
  const char* text;
};

TEST(HostString, FloatTextRoundsHalfAwayFromZeroAndPadsToWidth) {
  // The width is decimals + 2, so 9.4 with 0 decimals is padded to two characters, " 9", while
  // "28" already fills them. A value that rounds to zero keeps its sign: -0.04 gives "-0.0".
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
  // The smallest int is written as a subtraction because 2147483648 does not fit an int, and the
  // literal would pick another constructor.
  EXPECT_STREQ(String(-2147483647 - 1).c_str(), "-2147483648");
  EXPECT_STREQ(String(4294967295u).c_str(), "4294967295");
  EXPECT_STREQ(String(255, 16).c_str(), "ff");
  // An unsigned char is taken as a number; a plain char would be taken as a character.
  EXPECT_STREQ(String(static_cast<unsigned char>(7)).c_str(), "7");
}

TEST(HostString, ToIntTakesLeadingDigitsAndStopsAtThe32BitLimits) {
  EXPECT_EQ(String("08").toInt(), 8);
  EXPECT_EQ(String("  -12abc").toInt(), -12);
  EXPECT_EQ(String("+7").toInt(), 7);
  // Empty text and text without leading digits both give 0, so a caller cannot tell them from a
  // real "0".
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
  // Constructing from a NUL char gives an empty String, whereas appending one above added a byte.
  EXPECT_EQ(String(static_cast<char>(0)).length(), 0u);
}

// What each number type appends, worked out by hand: a char its byte, the
// integer types their decimal text, float and double two decimals.
TEST(HostString, PlusAndPlusEqualsWithNumbersAppendTheirText) {
  struct Case {
    String got;
    const char* want;
    unsigned length;
  };
  String x("x");
  const Case cases[] = {
      {x + 5, "x5", 2},
      {x + 65, "x65", 3},
      {x + -7, "x-7", 3},
      {x + 'A', "xA", 2},
      {x + static_cast<char>(0), "x", 2},  // the NUL byte is appended too
      {x + static_cast<unsigned char>(200), "x200", 4},
      {x + 4000000000u, "x4000000000", 11},
      {x + -2147483647L, "x-2147483647", 12},
      {x + 4294967295UL, "x4294967295", 11},
      {x + 1.5f, "x1.50", 5},
      {x + 66.7, "x66.70", 6},
      {x + -0.125, "x-0.13", 6},
      {String("a") + "b" + 1 + 'c' + 2.25, "ab1c2.25", 8},
  };
  // The text comparison stops at a NUL, so the length is what proves that x + '\0' holds two
  // bytes.
  for (const Case& c : cases) {
    EXPECT_STREQ(c.got.c_str(), c.want);
    EXPECT_EQ(c.got.length(), c.length) << c.want;
  }

  String s = "t=";
  s += 66.5;
  s += ' ';
  s += 2.5f;
  s += static_cast<unsigned char>(9);
  s += 12u;
  s += -3L;
  s += 7UL;
  s += 8;
  EXPECT_STREQ(s.c_str(), "t=66.50 2.50912-378");
}

// Between two Strings the lengths count; with a C string only the C strings do.
TEST(HostString, EqualityBetweenStringsNeedsEqualLengths) {
  String nul_inside = "ab";
  nul_inside += '\0';
  nul_inside += 'c';
  const String ab = "ab";
  String same = "ab";
  same += '\0';
  same += 'c';
  // The references may bind to temporaries in the braces below: aggregate initialization keeps
  // those alive as long as the array. Giving Case a constructor would end that.
  struct Case {
    const String& a;
    const String& b;
    bool equal;
  };
  const Case cases[] = {{nul_inside, ab, false}, {ab, nul_inside, false}, {nul_inside, same, true},
                        {ab, String("ab"), true}, {ab, String("abc"), false}, {String(), String(""), true}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.length() << " vs " << c.b.length();
    EXPECT_EQ(c.a.equals(c.b), c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
  EXPECT_TRUE(nul_inside == "ab");
  EXPECT_TRUE(nul_inside.equals("ab"));
}

TEST(HostString, CaseChangesStopAtANul) {
  String s = "aBc";
  s += '\0';
  s += "dEf";
  String upper = s, lower = s;
  upper.toUpperCase();
  lower.toLowerCase();
  EXPECT_EQ(upper.length(), 7u);
  EXPECT_EQ(std::string(upper.c_str(), upper.length()), std::string("ABC\0dEf", 7));
  EXPECT_EQ(std::string(lower.c_str(), lower.length()), std::string("abc\0dEf", 7));
}

TEST(HostString, SubstringSwapsAndCutsToTheLength) {
  String s = "abcdef";
  // A start above the end is swapped, so (4, 1) reads as (1, 4) and gives "bcd".
  EXPECT_STREQ(s.substring(4, 1).c_str(), "bcd");
  EXPECT_STREQ(s.substring(3, 100).c_str(), "def");
  EXPECT_STREQ(s.substring(9).c_str(), "");
  EXPECT_STREQ(s.substring(2).c_str(), "cdef");
}

TEST(HostString, GetBytesCopiesAsACStringAndKeepsWhatFollowsTheTerminator) {
  uint8_t buf[7] = {'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  String("1235").getBytes(buf, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), std::string("1235\0xx", 7));
  // An empty String writes just its terminator, so the '2' of the earlier "1235" is still there.
  String("").getBytes(buf, 7);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], '2');
  String("123519.00").getBytes(buf, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), std::string("123519\0", 7));
  String withNul = "ab";
  withNul += '\0';
  withNul += "cd";
  memset(buf, 'y', sizeof buf);
  // Length 5 is copied as a C string: "ab", then zeros in place of the NUL, 'c' and 'd', then the
  // terminator at index 5. Index 6 keeps its 'y'.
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
