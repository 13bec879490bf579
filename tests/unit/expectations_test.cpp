// `# expect:` lines: what they read as, and how they are judged against a trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/expectations.h"

namespace {

// A small run: power-up, the LED white then green, two texts, CLK0 set, a red
// notice held 3.05 s, a power cycle at 20 s, then a fault 200 blinking.
const char kTrace[] =
    R"({"t":0,"ev":"power","on":true}
{"t":1000,"ev":"led","rgb":"#ffffff"}
{"t":2000000,"ev":"text","x":0,"y":0,"font":"builtin","size":1,"s":"Setting up"}
{"t":5000000,"ev":"led","rgb":"#005000"}
{"t":5000000,"ev":"text","x":0,"y":0,"font":"builtin","size":1,"s":"10.000.000"}
{"t":5100000,"ev":"clk0","hz":10000000.000,"invalid":null}
{"t":8000000,"ev":"led","rgb":"#ff0000"}
{"t":11050000,"ev":"led","rgb":"#005000"}
{"t":20000000,"ev":"power","on":false}
{"t":20500000,"ev":"power","on":true}
{"t":21000000,"ev":"clk0","hz":null,"invalid":"PLL A: MSNA_P3 is 0"}
{"t":30000000,"ev":"led","rgb":"#ff0000"}
{"t":30200000,"ev":"led","rgb":"#000000"}
{"t":30400000,"ev":"led","rgb":"#ff0000"}
{"t":30600000,"ev":"led","rgb":"#000000"}
{"t":30800000,"ev":"led","rgb":"#ff0000"}
{"t":31000000,"ev":"led","rgb":"#000000"}
{"t":31200000,"ev":"led","rgb":"#ff0000"}
)";

// One expectation, written without its "# expect: " prefix, and the verdict it should get against
// kTrace. `seen` is read only when `holds` is false, so passing cases leave it empty.
struct Case {
  const char* line;
  bool holds;
  const char* seen;  // part of what a failure says
};

// GoogleTest calls this to print the parameter, so a failure shows the expectation line instead of
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.line; }

class ExpectationAgainstTrace : public testing::TestWithParam<Case> {};

TEST_P(ExpectationAgainstTrace, HoldsOrSaysWhatWasSeen) {
  const Case& c = GetParam();
  std::vector<sim::Expectation> e;
  std::string err;
  // The line is wrapped as a one-line scenario so that it goes through the real parser; a parse
  // error stops the test here and is not mistaken for an expectation that fails.
  ASSERT_TRUE(sim::parse_expectations(std::string("# expect: ") + c.line + "\n", "t.txt", &e, &err)) << err;
  ASSERT_EQ(e.size(), 1u);
  std::vector<sim::TraceEvent> trace;
  ASSERT_TRUE(sim::parse_trace(kTrace, &trace, &err)) << err;
  // An empty result means the expectation holds; otherwise the string describes what the trace
  // showed. That is why emptiness is compared with `holds`.
  std::string seen = sim::check_expectation(e[0], trace);
  EXPECT_EQ(seen.empty(), c.holds) << seen;
  if (!c.holds) {
    EXPECT_NE(seen.find(c.seen), std::string::npos) << seen;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ExpectationAgainstTrace,
    testing::Values(Case{"fault 200", true, ""}, Case{"fault 500", false, "blinked fault 200 at the end"},
                    Case{"fault none at 25s", true, ""}, Case{"fault 200 at 25s", false, "blinked no fault at 25.000 s"},
                    Case{"fault 200 by 31.5s", true, ""}, Case{"fault 200 by 30.5s", false, "did not blink"},
                    Case{"text \"Setting up\"", true, ""}, Case{"text \"Setting up\" by 1s", false, "only later, at 2.000 s"},
                    Case{"text \"10.000.000\" at 6s", true, ""},
                    Case{"text \"Setting up\" at 6s", false, "not on the screen at 6.000 s"},
                    Case{"text \"10.000.000\" at 25s", false, "not on the screen"},  // a power cycle since
                    Case{"no text \"Error!\"", true, ""}, Case{"no text \"Setting up\"", false, "printed at 2.000 s"},
                    Case{"clk0 10000000 at 10s", true, ""}, Case{"clk0 10000000 by 6s", true, ""},
                    Case{"clk0 off", true, ""}, Case{"clk0 10000000", false, "off (PLL A: MSNA_P3 is 0) at the end"},
                    Case{"clk0 off at 20.2s", true, ""},
                    Case{"red for 3000ms", true, ""}, Case{"red for 3000ms at 9s", true, ""},
                    Case{"red for 3000ms by 10s", false, "did not hold red"},
                    Case{"red for 2000ms", false, "held red for 3050 ms"},
                    Case{"led green at 12s", true, ""}, Case{"led red at 20.2s", false, "was off at 20.200 s"},
                    Case{"led red", true, ""}, Case{"led blue by 40s", false, "never blue"},
                    Case{"power-ups 2", true, ""}, Case{"power-ups 1 at 10s", true, ""},
                    Case{"power-ups 2 by 21s", true, ""}, Case{"power-ups 3", false, "powered up 2 times at the end"}),
    [](const testing::TestParamInfo<Case>& i) { return "line" + std::to_string(i.index); });

// Each bad line must be refused with a message containing `says`. Only the first case spells out
// the file, line number and quoted source; the others check just the part that tells what was
// expected.
TEST(ExpectationLines, AMistakeNamesTheFileTheLineAndWhatWasExpected) {
  struct Bad {
    const char* line;
    const char* says;
  } cases[] = {
      {"# expect: txt \"x\"", "t.txt:2: `# expect: txt \"x\"`: expected one of `fault CODE`"},
      {"# expect: text x", "expected a text in double quotes"},
      {"# expect: text \"x", "expected a closing double quote"},
      {"# expect: clk0 ten", "expected `clk0 HZ`"},
      {"# expect: led purple", "expected `led COLOUR`"},
      {"# expect: fault 200 after 3s", "expected the end of the line, or `at TIME` or `by TIME`"},
      {"# expect: red for 3", "expected `red for DURATION`"},
  };
  for (const Bad& b : cases) {
    std::vector<sim::Expectation> e;
    std::string err;
    // The leading "end 1s" puts the bad line second, which is where the "t.txt:2" in the first
    // case comes from. It also shows that a valid scenario line before the mistake doesn't hide
    // it.
    EXPECT_FALSE(sim::parse_expectations(std::string("end 1s\n") + b.line + "\n", "t.txt", &e, &err)) << b.line;
    EXPECT_NE(err.find(b.says), std::string::npos) << err;
  }
  // Other comments, a byte-order mark and CR line ends are no obstacle.
  std::vector<sim::Expectation> e;
  std::string err;
  // The input has three lines: an expectation after the byte-order mark, a plain note to be
  // ignored, and an indented expectation. Once C++ has read its own escapes, the last text is "a
  // \"b\"" with backslashes still in it, left for the parser to undo.
  ASSERT_TRUE(sim::parse_expectations("\xEF\xBB\xBF# expect: led green\r\n# a note\n  # expect: text \"a \\\"b\\\"\" by 2s\n",
                                      "t.txt", &e, &err))
      << err;
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].text, "a \"b\"");
  EXPECT_EQ(e[1].line, 3);
  // Times are kept in microseconds, so "by 2s" becomes 2000000.
  EXPECT_EQ(e[1].t_us, 2000000u);
}

}  // namespace
