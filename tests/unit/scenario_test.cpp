// The scenario language: times, set-up lines, and errors that name their line.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sim/push_button.h"
#include "sim/printable.h"
#include "sim/scenario.h"
#include "sim/uart.h"

namespace {

using sim::kNsPerMs;

// The eight lines give five actions: `end`, `eeprom` and `clock start` fill fields of their own,
// while `display absent` becomes an action without a time.
TEST(Scenario, TimesAreAbsoluteOrRelativeToThePreviousTimedLine) {
  sim::Scenario sc;
  sim::ScenarioError err;
  ASSERT_TRUE(sim::parse_scenario(
      "end 40s\n"
      "eeprom 80 96 98 00\n"
      "clock start 4294957296\n"
      "6s   button hold 1500ms   # pressed at 6 s\n"
      "+2s  button tap\n"
      "1.5s button tap\n"
      "display absent\n"
      "250ms uart rx \"$GP#,\\r\\n\"\n",
      "x", &sc, &err))
      << err.format();
  EXPECT_EQ(*sc.end, 40000 * kNsPerMs);
  EXPECT_EQ(*sc.eeprom, (std::vector<uint8_t>{0x80, 0x96, 0x98, 0x00}));
  // This value is too large for a signed 32-bit number, so it also shows that the start is read as
  // unsigned.
  EXPECT_EQ(sc.clock_start, 4294957296u);
  ASSERT_EQ(sc.actions.size(), 5u);
  // Set-up lines first, then by time.
  EXPECT_EQ(sc.actions[0].device, "display");
  EXPECT_FALSE(sc.actions[0].timed);
  // The last line of the text has the earliest time and so comes first among the timed actions.
  EXPECT_EQ(sc.actions[1].t, 250 * kNsPerMs);
  ASSERT_NE(sc.actions[1].as<sim::UartAction>(), nullptr);
  // The `#` inside the quotes is text and starts no comment, and the parser itself turns the
  // escapes \r and \n into one byte each.
  EXPECT_EQ(std::get<sim::UartRx>(*sc.actions[1].as<sim::UartAction>()).bytes,
            (std::vector<uint8_t>{'$', 'G', 'P', '#', ',', '\r', '\n'}));
  EXPECT_EQ(sc.actions[2].t, 1500 * kNsPerMs);
  EXPECT_EQ(sc.actions[3].t, 6000 * kNsPerMs);
  ASSERT_NE(sc.actions[3].as<sim::ButtonAction>(), nullptr);
  EXPECT_EQ(std::get<sim::ButtonHold>(*sc.actions[3].as<sim::ButtonAction>()).hold, 1500 * kNsPerMs);
  // `+2s` counts from the start of the line before, 6 s, and not from the end of its 1500 ms hold:
  // 8 s, not 9.5 s.
  EXPECT_EQ(sc.actions[4].t, 8000 * kNsPerMs);
}

// Set-up lines first in file order, then timed lines by time, in file order at
// equal times: what a stable sort of the lines by that key gives, for files
// already in order (which the parser keeps as they are) and for shuffled ones.
TEST(Scenario, ActionsAreInTheOrderAStableSortOfTheLinesGives) {
  // The fixed seed gives the same 200 files on every run, so a failure can be repeated.
  std::mt19937 rng(20);
  for (int round = 0; round < 200; ++round) {
    struct Line {
      bool timed;
      sim::Nanos t;
      int line;
    };
    std::vector<Line> lines;
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 40);
    const bool in_order = round % 2 == 0;
    sim::Nanos previous = 0;
    for (int i = 1; i <= n; ++i) {
      const unsigned kind = rng() % 4;
      if (kind == 0) {
        // A set-up line leaves `previous` alone, so a relative time after it still counts from the
        // last timed line.
        text += "display absent\n";
        lines.push_back({false, 0, i});
        continue;
      }
      // Few distinct times, so that many lines share one.
      sim::Nanos t = (rng() % 5) * kNsPerMs;
      // In even rounds a time never goes back: after 3 ms, a draw of 1 ms becomes 3 ms and makes
      // another tie.
      if (in_order && t < previous) t = previous;
      // A `+` time can only go forward, so an earlier `t` is written as an absolute time. With
      // `previous` at 3 ms, 4 ms is written `+1ms`.
      if (kind == 1 && t >= previous) {
        text += "+" + std::to_string((t - previous) / kNsPerMs) + "ms button tap\n";
      } else {
        text += std::to_string(t / kNsPerMs) + "ms button tap\n";
      }
      lines.push_back({true, t, i});
      previous = t;
    }
    // Where just one of the two is timed, the untimed one goes first. Set-up lines all have time 0
    // and so tie, which leaves them in file order.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) {
      return x.timed != y.timed ? y.timed : x.t < y.t;
    });
    sim::Scenario sc;
    sim::ScenarioError err;
    ASSERT_TRUE(sim::parse_scenario(text, "s.txt", &sc, &err)) << err.format();
    ASSERT_EQ(sc.actions.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      // The line number is what tells actions with equal times apart; without it a swap among them
      // would go unnoticed.
      EXPECT_EQ(sc.actions[i].line, lines[i].line) << text;
      EXPECT_EQ(sc.actions[i].timed, lines[i].timed) << text;
      EXPECT_EQ(sc.actions[i].t, lines[i].t) << text;
      EXPECT_EQ(sc.actions[i].device, lines[i].timed ? "button" : "display") << text;
    }
  }
}

TEST(Scenario, TextEscapes) {
  std::vector<uint8_t> out;
  std::string err;
  ASSERT_TRUE(sim::parse_text_bytes("\\xB5b\\0\\\\", &out, &err)) << err;
  EXPECT_EQ(out, (std::vector<uint8_t>{0xB5, 'b', 0, '\\'}));
  EXPECT_FALSE(sim::parse_text_bytes("\\xZ1", &out, &err));
  EXPECT_FALSE(sim::parse_text_bytes("\"open", &out, &err));
  // A bad escape leaves the bytes before it, and only those.
  EXPECT_FALSE(sim::parse_text_bytes("\"a\\tb\\q\"", &out, &err));
  EXPECT_EQ(out, (std::vector<uint8_t>{'a', '\t', 'b'}));
  EXPECT_FALSE(sim::parse_text_bytes("ab\\x4", &out, &err));
  EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b'}));
}

// printable() against a reading of the rules one character at a time: plain
// ASCII stays, so does a well-formed UTF-8 character other than a C1 control;
// every other byte becomes \xNN.
std::string printable_by_the_rules(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      o += static_cast<char>(c);
      ++i;
      continue;
    }
    // The first byte tells the length. Continuation bytes and those above 0xF4 start no character
    // and get 0; 0xC0 and 0xC1 get 2 here and fail later, as their values stay below 0x80.
    const size_t n = c > 0xF4 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    uint32_t cp = n == 4 ? c & 0x07 : n == 3 ? c & 0x0F : c & 0x1F;
    // A character cut off by the end of the string is refused here, which also keeps s[i + k]
    // inside the string.
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = cp << 6 | (b & 0x3F);
    }
    // The smallest value that needs this many bytes; a smaller one is an overlong form. C1 BF
    // gives 0x7F, below 0x80, and is escaped.
    const uint32_t least = n == 4 ? 0x10000 : n == 3 ? 0x800 : 0x80;
    // Surrogates are no characters even when their bytes are well formed: ED A0 80 gives 0xD800.
    // C2 9B gives 0x9B, a C1 control.
    ok = ok && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && !(cp >= 0x80 && cp <= 0x9F);
    if (ok) {
      o.append(s, i, n);
      i += n;
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    // Only the first byte is escaped and the index moves by one, so the bytes after it are judged
    // afresh: E0 followed by `a` becomes \xe0a, with the letter kept.
    o += "\\x";
    o += kHex[c >> 4];
    o += kHex[c & 15];
    ++i;
  }
  return o;
}

TEST(Scenario, PrintableKeepsWhatTheRulesKeepAndEscapesTheRest) {
  // Bytes that start, continue or break UTF-8 characters at their edges.
  const unsigned char kBytes[] = {'a', ' ', '~', 0x00, 0x1B, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                  0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x8F, 0x90};
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 11, so the empty string and characters broken off at the end both
    // occur.
    std::string s(rng() % 12, ' ');
    for (char& c : s) c = static_cast<char>(kBytes[rng() % sizeof kBytes]);
    ASSERT_EQ(sim::printable(s), printable_by_the_rules(s)) << round;
    // The text already there must stay in front, untouched by the escaping.
    std::string appended = "x:";
    sim::append_printable(&appended, s);
    ASSERT_EQ(appended, "x:" + printable_by_the_rules(s)) << round;
  }
}

struct BadLine {
  const char* text;
  int line;
  const char* says;  // part of the message
};

TEST(Scenario, AnErrorNamesItsLineAndWhatWasExpected) {
  const BadLine cases[] = {
      {"end 40s\n6s buton tap\n", 2, "unknown device `buton`"},
      {"end 40\n", 1, "expected a duration after `end`"},
      {"end 4s\n\n# comment\n3x button tap\n", 4, "expected a time"},
      {"end 4s\n1s button hold\n", 2, "button hold DURATION"},
      {"end 4s\n1s button hold 15\n", 2, "button hold DURATION"},
      {"eeprom 80 9G\n", 1, "expected a byte in hex"},
      {"clock start -1\n", 1, "clock start MS"},
      {"power cycle\n", 1, "`power` needs a time"},
      {"1s power reboot\n", 1, "power cycle"},
      {"1s osc fast\n", 1, "osc HZ"},
      {"osc offset 10001\n", 1, "the offset goes from -10000 to 10000 ppb"},
      {"osc offset\n", 1, "osc offset PPB"},
      {"osc drift 5 per minute\n", 1, "osc drift PPB per HOUR"},
      {"osc drift -1500 per hour\n", 1, "from -1000 to 1000 ppb per hour"},
      {"1s uart rx \"\\q\"\n", 1, "unknown escape"},
      {"1s flash cut\n", 1, "flash cut N"},
      {"end 4s\nend 5s\n", 2, "given twice"},
      {"1s\n", 1, "expected a device"},
      {"1s gp sats 3\n", 1, "unknown device `gp`"},
      {"1s gpss sats 3\n", 1, "unknown device `gpss`"},
      {"temperature 30\n", 1, "unknown device `temperature`"},
  };
  for (const auto& c : cases) {
    sim::Scenario sc;
    sim::ScenarioError err;
    EXPECT_FALSE(sim::parse_scenario(c.text, "s.txt", &sc, &err)) << c.text;
    EXPECT_EQ(err.line, c.line) << c.text;
    EXPECT_NE(err.message.find(c.says), std::string::npos) << c.text << " said: " << err.message;
    // rfind() with position 0 can match only at the very start, so this checks that the message
    // begins with the file and line, such as `s.txt:2: `.
    EXPECT_EQ(err.format().rfind("s.txt:" + std::to_string(c.line) + ": ", 0), 0u) << err.format();
  }
}

TEST(Scenario, WhatIsShownOfALineIsEscapedAndABomIsNoObstacle) {
  sim::Scenario sc;
  sim::ScenarioError err;
  // An escape sequence, a NUL and a byte that is no UTF-8, in a typo.
  ASSERT_FALSE(sim::parse_scenario(std::string("end 4s\n1s \x1b[31mknob\0x\xff cw\n", 26), "s.txt", &sc, &err));
  const std::string shown = err.format();
  EXPECT_NE(shown.find("\\x1b[31mknob\\x00x\\xff"), std::string::npos) << shown;
  // A raw escape byte in the message would act on the terminal that shows it.
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_EQ(sim::printable("°C caf\xc3\xa9 \xc2\x9b \t"), "°C caf\xc3\xa9 \\xc2\\x9b \\x09") << "UTF-8 stays, C1 goes";

  // The literal is split because a hex escape in C++ runs on over every hex digit: the `e` of
  // `end` would be taken into \xBF.
  EXPECT_TRUE(sim::parse_scenario("\xEF\xBB\xBF" "end 4s\n1s button tap\n", "s.txt", &sc, &err)) << err.format();
  EXPECT_FALSE(sim::load_scenario("/tmp", &sc, &err));
  EXPECT_EQ(err.format(), "/tmp: is a directory, not a scenario file (docs/scenarios.md; ready ones are in scenarios/)");
  // This device can be opened but never comes to an end, so it has to be refused by its kind and
  // not after reading it whole.
  EXPECT_FALSE(sim::load_scenario("/dev/zero", &sc, &err));
  EXPECT_NE(err.message.find("not a regular file"), std::string::npos) << err.message;
}

// A fraction is taken in the unit that follows it: 0.001 ms is 1000 ns. A number without a unit, a
// unit without a number and a minus sign are all refused.
TEST(Scenario, DurationsAreExactToTheNanosecond) {
  sim::Nanos d;
  ASSERT_TRUE(sim::parse_duration("1.5s", &d));
  EXPECT_EQ(d, 1500 * kNsPerMs);
  ASSERT_TRUE(sim::parse_duration("0.001ms", &d));
  EXPECT_EQ(d, 1000u);
  EXPECT_FALSE(sim::parse_duration("1.5", &d));
  EXPECT_FALSE(sim::parse_duration("ms", &d));
  EXPECT_FALSE(sim::parse_duration("-1s", &d));
}

}  // namespace
