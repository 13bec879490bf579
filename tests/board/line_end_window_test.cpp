// The monitor pass that comes after the firmware was busy (a press let go, a
// save, the start, the pause at the end of a satellite search) drops what is
// waiting and reads the rest of the line on the wire. These runs move that pass
// over one line's end in 20 us steps and over the rest of the second in 10 ms
// steps, many passes to a run: wherever it falls, no fault 300. When it falls
// between lines, in the CR/LF window or within a line's last seven characters,
// no search starts and the next line's time is shown; inside a line's body the
// rest is read by position (a search may follow) and the monitor comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/board_run.h"

namespace {

constexpr double kUs = 1;
constexpr double kMs = 1000 * kUs;
constexpr double kS = 1000 * kMs;
constexpr double kByte = 1e7 / 9600 * kUs;  // ten bit times at 9600 Bd

// The GGA line with 8 satellites is 75 bytes; its first byte lands one byte time
// after the second, its LF at byte 75. A pass that finds 67 or more of its bytes
// landed reads fewer than eight characters.
// Between the two bounds below the pass reads part of the body; each bound has
// half a millisecond of room for where a pass is only known to about that.
constexpr double kLineEnd = 75 * kByte;
constexpr double kBodyFrom = 0.5 * kMs;             // before: the line is read whole
constexpr double kBodyTo = 67 * kByte + 0.5 * kMs;  // after: fewer than eight characters

std::string hms(long second) {  // the receiver's clock reads 12:00:00 at 0 s
  long t = 12 * 3600 + second;
  char b[16];
  snprintf(b, sizeof b, "%02ld:%02ld:%02ld", t / 3600 % 24, t / 60 % 60, t % 60);
  return b;
}

std::string at(double us) { return std::to_string(std::llround(us)) + "us "; }

// The phases a context's passes are put at: 20 us steps over 8 ms either side
// of the line's LF, then 10 ms steps over the rest of the second.
std::vector<double> phases() {
  std::vector<double> out;
  for (double p = kLineEnd - 8 * kMs; p <= kLineEnd + 8 * kMs; p += 20 * kUs) out.push_back(p);
  for (double p = 0; p < kS; p += 10 * kMs) {
    if (p < kLineEnd - 8 * kMs || p > kLineEnd + 8 * kMs) out.push_back(p);
  }
  return out;
}

struct Pass {
  double at;  // when the pass comes, from power-up
  double busy_from;  // when the firmware stopped reading before it
};

// The scenario's first line: its end a second after `last`.
std::string end_after(double last) { return "end " + std::to_string(std::llround(last / kS) + 1) + "s\n"; }

struct Shown {
  double t;
  bool finding;  // the search screen, else the monitor's time
  std::string text;
};

test::BoardRun run(const std::string& scenario, const char* kinds = "text,led") {
  return test::run_board(scenario, {"--trace-kinds", kinds});
}

// Where the pass came after the firmware drew its screens: the end of the run of
// I2C transactions (9 bits a byte at 400 kHz) that begins at or after `from`,
// with no gap over 5 ms (a temperature reading leaves one of about 1 ms). A
// pass that reads the body of a line draws again only at its end, 9 ms or more
// later; one that comes later than that reads fewer than eight characters.
double end_of_drawing(const std::vector<sim::TraceEvent>& i2c, double from) {
  auto it = std::lower_bound(i2c.begin(), i2c.end(), from,
                             [](const sim::TraceEvent& e, double t) { return static_cast<double>(e.t) < t; });
  double end = -1;
  for (; it != i2c.end(); ++it) {
    const double t = static_cast<double>(it->t);
    if (end >= 0 && t > end + 5 * kMs) break;
    end = t + (1 + it->str("w").size() / 2 + it->str("r").size() / 2) * 22.5 * kUs;
  }
  return end;
}

// Judges every pass of a run from its trace. `cold`: the receiver has just
// booted, so its time field may still be empty.
void judge(const test::BoardRun& r, const std::vector<Pass>& passes, const std::string& what, bool cold = false) {
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<Shown> shown;
  for (const auto& e : r.of("text")) {
    const std::string text = e.str("s");
    ASSERT_NE(text, "Can't access GPS") << what << ": a fault at " << e.t << " us";
    const bool time = e.num("x") == 17 && e.num("y") == 18 && e.num("size") == 2;
    if (time || text == "Finding") shown.push_back({static_cast<double>(e.t), !time, text});
  }
  int quiet = 0, body = 0;
  for (const Pass& p : passes) {
    const long second = static_cast<long>(std::floor(p.at / kS));
    const double phase = p.at - second * kS;
    const bool in_body = phase >= kBodyFrom && phase < kBodyTo;
    (in_body ? body : quiet)++;
    const std::string where = what + ", pass at " + std::to_string(std::llround(p.at)) + " us";
    std::string last_time;
    bool next_shown = false, searched = false;
    auto it = std::lower_bound(shown.begin(), shown.end(), p.busy_from,
                               [](const Shown& a, double t) { return a.t < t; });
    for (; it != shown.end() && it->t <= second * kS + 3.5 * kS; ++it) {
      if (it->finding) {
        searched = true;
        continue;
      }
      if (it->t <= p.at) continue;
      last_time = it->text;
      if (it->t < second * kS + 1.2 * kS && (last_time == hms(second) || last_time == hms(second + 1))) {
        next_shown = true;
      }
      if (!in_body) {
        // Never a time made from a piece of a line: every one shown is a line's own.
        bool real = cold && last_time == std::string("\0\0:\0\0:\0\0", 8);
        for (long k = second - 12; k <= second + 3; ++k) real |= last_time == hms(k);
        EXPECT_TRUE(real) << where << ": shows " << last_time;
      }
    }
    EXPECT_EQ(last_time, hms(second + 3)) << where << ": the monitor did not come back";
    if (!in_body) {
      EXPECT_FALSE(searched) << where << ": a search";
      EXPECT_TRUE(next_shown || cold) << where << ": the next line's time was not shown";
    }
  }
  if (!cold) {  // both kinds of pass were met
    EXPECT_GT(quiet, 100) << what;
    EXPECT_GT(body, 3) << what;
  }
}

TEST(LineEndWindow, TheReleaseThatOnceGaveFault300ReadsTheNextLine) {
  test::BoardRun r = test::run_board("end 20s\n0s gps sats 8\n11877500us button tap\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<std::string> times;
  for (const auto& e : r.of("text")) {
    ASSERT_NE(e.str("s"), "Error!");
    if (e.num("x") == 17 && e.num("y") == 18 && e.t > 12000000) times.push_back(e.str("s"));
  }
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(times.front(), "12:00:13");  // the 12 s line's LF is passed over
  EXPECT_EQ(times.back(), "12:00:19");
}

// A short press in monitor mode: the pass comes as it is let go.
TEST(LineEndWindow, ShortPressLetGoAnywhereInTheSecond) {
  std::string scenario = "0s gps sats 8\n";
  std::vector<Pass> passes;
  double second = 10 * kS;
  for (double ph : phases()) {
    const double release = second + ph;
    scenario += at(release - 200 * kMs) + "button tap\n";
    passes.push_back({release, release - 200 * kMs});
    second += 4 * kS;
  }
  judge(run(end_after(second) + scenario), passes, "tap");
}

// The long press that saves: the pass comes after "Frequency Saved" has stood
// for a second and the monitor is drawn again, about 1,050 ms after the release.
TEST(LineEndWindow, SaveLetGoAnywhereInTheSecond) {
  constexpr double kAfterSave = 1050.35 * kMs;
  std::string scenario = "eeprom 80 96 98 00\n0s gps sats 8\n";
  double second = 12 * kS;
  std::vector<double> releases;
  for (double ph : phases()) {
    const double release = second + ph - kAfterSave;
    scenario += at(release - 5 * kS) + "button hold 1500ms\n" + at(release - 1500 * kMs) + "button hold 1500ms\n";
    releases.push_back(release);
    second += 10 * kS;
  }
  test::BoardRun r = run(end_after(second) + scenario, "text,led,i2c");
  const std::vector<sim::TraceEvent> i2c = r.of("i2c");
  std::vector<Pass> passes;
  for (double release : releases) passes.push_back({end_of_drawing(i2c, release + 999 * kMs), release - 5 * kS});
  judge(r, passes, "save");
}

// The pause at the end of a search: a line with 8 satellites put on the wire
// between the receiver's own ends it; after the 1,500 ms pause the monitor is
// drawn again with its four fields and the next pass comes. The line can go out
// only between the receiver's lines, so the passes reach 80 % of the second,
// the line's end among them.
TEST(LineEndWindow, FirstPassAfterTheSearchAnywhereInTheSecond) {
  constexpr double kAfterLine = 1729.85 * kMs;  // about; the pass is found in the trace
  const std::string line = "\"$GPGGA,120000.00,4717.11399,N,00833.91590,E,1,08,1.01,499.6,M,48.0,M,,*5B\\r\\n\"";
  constexpr double kLineBytes = 83 * kByte;
  std::string scenario = "0s gps sats 8\n";
  double second = 16 * kS;
  std::vector<double> sent_at;
  for (double ph : phases()) {
    double sent = second + ph - kAfterLine;
    const double into = sent - std::floor(sent / kS) * kS;
    if (into < 100 * kMs || into > 900 * kMs) continue;  // it would meet a line of the receiver's
    const double start = std::floor(sent / kS) * kS - 3 * kS;
    scenario += at(start + 500 * kMs) + "gps sats 1\n" + at(sent) + "gps sats 8\n" + at(sent) + "uart rx " + line + "\n";
    sent_at.push_back(sent);
    second += 10 * kS;
  }
  test::BoardRun r = run(end_after(second) + scenario, "text,led,i2c");
  const std::vector<sim::TraceEvent> i2c = r.of("i2c");
  // Only what follows the search's end is judged: the search itself is expected.
  std::vector<Pass> passes;
  for (double sent : sent_at) {
    const double pass = end_of_drawing(i2c, sent + kLineBytes + 1499 * kMs);
    passes.push_back({pass, pass - 1 * kMs});
  }
  judge(r, passes, "search");
}

// The first pass after power-up comes as the start ends (the LED goes green);
// where that falls follows the receiver's answers, which come between its
// sentences, so the power cycle is moved over a second in 5 ms steps.
TEST(LineEndWindow, FirstPassAfterPowerUpAnywhereInTheSecond) {
  std::string scenario = "0s gps sats 8\n";
  double second = 10 * kS;
  std::vector<double> offs;
  for (double ph = 0; ph < kS; ph += 5 * kMs) {
    offs.push_back(second + ph);
    scenario += at(second + ph) + "power cycle 500ms\n";
    second += 10 * kS;
  }
  scenario = end_after(second) + scenario;
  // The passes are where the LED turns green after each power-up.
  test::BoardRun r = run(scenario);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<Pass> passes;
  size_t k = 0;
  for (const auto& e : r.of("led")) {
    if (e.str("rgb") != "#005000" || k >= offs.size() || static_cast<double>(e.t) < offs[k]) continue;
    passes.push_back({static_cast<double>(e.t), static_cast<double>(e.t) - 1 * kMs});
    ++k;
  }
  ASSERT_EQ(passes.size(), offs.size());
  judge(r, passes, "power-up", true);
}

}  // namespace
