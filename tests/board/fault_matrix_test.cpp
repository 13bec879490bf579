// The fault matrix from power-up: for each fault the board can suffer, what the
// user sees (the LED, the error screen, whether the output runs) and what is
// kept: the saved frequency outlives every fault untouched, and once the fault
// is gone a power cycle brings it back on CLK0. docs/reliability.md holds the
// table; the rows that other tests already pin down in detail name them there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/board_run.h"

namespace {

constexpr uint64_t kMs = 1000;  // trace times are microseconds
constexpr uint64_t kPowerOff = 20000 * kMs;
constexpr uint64_t kPowerOn = 21000 * kMs;
constexpr double kSaved = 10e6;  // the record every case starts with

// Where the monitor screen prints the UTC time.
bool is_monitor_time(const sim::TraceEvent& e) { return e.num("x") == 17 && e.num("y") == 18 && e.num("size") == 2; }

// The half-period of the red blinking in ms between two moments, or 0 when the
// LED did not blink red and dark in turn.
int blink_ms(const test::BoardRun& r, uint64_t from, uint64_t to) {
  std::vector<sim::TraceEvent> led;
  for (const auto& e : r.of("led")) {
    if (e.t >= from && e.t < to) led.push_back(e);
  }
  size_t first = 0;
  while (first < led.size() && led[first].str("rgb") != "#ff0000") ++first;
  if (led.size() - first < 6) return 0;
  uint64_t half = led[first + 1].t - led[first].t;
  for (size_t i = first; i + 1 < led.size(); ++i) {
    const char* want = (i - first) % 2 == 0 ? "#ff0000" : "#000000";
    uint64_t gap = led[i + 1].t - led[i].t;
    if (led[i].str("rgb") != want || gap + kMs / 10 < half || gap > half + kMs / 10) return 0;
  }
  return static_cast<int>((half + kMs / 2) / kMs);
}

// What CLK0 put out at the end of [from, to): its last event there, or the
// power-up's dark output when there was none.
double clk0_at(const test::BoardRun& r, uint64_t from, uint64_t to) {
  double hz = 0;
  for (const auto& e : r.of("clk0")) {
    if (e.t >= from && e.t < to) hz = e.is_null("hz") ? 0 : e.num("hz");
  }
  return hz;
}

bool has_text(const test::BoardRun& r, const std::string& s, uint64_t from, uint64_t to) {
  for (const auto& e : r.of("text")) {
    if (e.t >= from && e.t < to && e.str("s") == s) return true;
  }
  return false;
}

// The longest stretch without a new UTC time on the monitor in [from, to).
uint64_t longest_time_gap(const test::BoardRun& r, uint64_t from, uint64_t to) {
  uint64_t last = from, longest = 0;
  for (const auto& e : r.of("text")) {
    if (!is_monitor_time(e) || e.t < from || e.t >= to) continue;
    longest = std::max(longest, e.t - last);
    last = e.t;
  }
  return std::max(longest, to - last);
}

struct Row {
  const char* name;
  const char* fault;  // scenario lines; the board starts at 0 with a saved 10 MHz and 8 satellites
  const char* clear;  // lines at 20.5 s, while the power is off, that end the fault
  int code;           // the blink half-period in ms; 0: no fatal fault
  bool screen;        // the error screen is drawn before the blinking
  bool output;        // CLK0 runs at the saved frequency while the fault lasts
};

void PrintTo(const Row& c, std::ostream* os) { *os << c.name; }

const Row kRows[] = {
    {"display absent", "display absent\n", "display present\n", 100, false, false},
    {"receiver silent at start", "gps silent\n", "gps resume\n", 500, true, false},
    {"receiver acknowledging nothing", "gps ack off\n", "gps ack on\n", 500, true, false},
    {"receiver answering NAK only", "gps ack nak\n", "gps ack on\n", 500, true, false},
    // Each answer comes after its own wait and satisfies the next one.
    {"receiver acknowledging late", "gps ack late 1200\n", "gps ack on\n", 0, false, true},
    {"receiver lost in monitor mode", "12.5s gps silent\n", "gps resume\n", 200, true, true},
    // The search reads line after line: a missing one is an empty read.
    {"receiver lost in the satellite search", "0s gps sats 2\n12.5s gps silent\n", "gps resume\ngps sats 8\n", 300,
     true, true},
    {"receiver stopping in the middle of a line", "12.5s gps cut\n", "gps resume\n", 200, true, true},
    {"receiver stopping in the middle of a line in the search", "0s gps sats 2\n12.5s gps cut\n",
     "gps resume\ngps sats 8\n", 300, true, true},
    {"empty line", "12.5s gps empty\n", "", 300, true, true},
    // The reader waits for a line end that does not come: the screen stands
    // still while the bytes go on (checked below). When the line feeds are back
    // the line has taken four seconds since the pass that found its first byte,
    // and the next pass finds that too long ago.
    {"lines without line feed", "12.5s gps nolf\n17s gps resume\n", "", 200, true, true},
    {"synthesiser absent", "si5351 absent\n", "si5351 present\n", 0, false, false},
    {"synthesiser slow to start", "si5351 init 40ms\n", "", 0, false, true},
    // The start waits a second for it and no longer; what it wrote meanwhile is lost.
    {"synthesiser starting after the start gave up", "si5351 init 1500ms\n", "si5351 init 10ms\n", 0, false, false},
    {"synthesiser stuck starting", "si5351 stuck\n", "si5351 init 10ms\n", 0, false, false},
};

class FaultMatrix : public testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, ShowsTheFaultAndKeepsTheSavedFrequency) {
  const Row& c = GetParam();
  std::string scenario = std::string("end 27s\neeprom 80 96 98 00\n0s gps sats 8\n") + c.fault + "20s power cycle 1s\n";
  for (const char* p = c.clear; *p;) {
    const char* nl = strchr(p, '\n');
    scenario += "20.5s " + std::string(p, nl) + "\n";
    p = nl + 1;
  }
  test::BoardRun r = test::run_board(scenario, {"--trace-kinds", "led,text,clk0,flash,power"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;

  // While the fault lasts.
  EXPECT_EQ(blink_ms(r, 0, kPowerOff), c.code);
  EXPECT_EQ(has_text(r, "Can't access GPS", 0, kPowerOff), c.screen);
  if (c.code == 100) {
    EXPECT_TRUE(r.of("text").empty() || r.of("text").front().t > kPowerOn) << "nothing drawn without a display";
  }
  if (c.code == 0) {
    auto led = r.of("led");
    std::string last;
    for (const auto& e : led) {
      if (e.t < kPowerOff) last = e.str("rgb");
    }
    EXPECT_EQ(last, "#005000") << "ready";
  }
  EXPECT_EQ(clk0_at(r, 0, kPowerOff), c.output ? kSaved : 0);
  if (std::string(c.name) == "lines without line feed") {
    EXPECT_EQ(longest_time_gap(r, 12100 * kMs, 17000 * kMs), 17000 * kMs - 12100 * kMs) << "the screen stands still";
    EXPECT_FALSE(has_text(r, "Can't access GPS", 0, 17000 * kMs)) << "no fault while the bytes come";
  }

  // What is kept: the record was never written, and once the fault is gone the
  // next start programs it again.
  EXPECT_TRUE(r.of("flash").empty());
  EXPECT_EQ(blink_ms(r, kPowerOn, UINT64_MAX), 0);
  EXPECT_EQ(clk0_at(r, kPowerOn, UINT64_MAX), kSaved);
  EXPECT_TRUE(has_text(r, "10.000.000", kPowerOn, UINT64_MAX)) << "the monitor shows the saved frequency";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) n += isalnum(*p) ? *p : '_';
                           return n;
                         });

// Worn contacts: the button chatters for 20 ms after each change, the knob's
// contacts for 0.5 ms (less than the 1 ms between a detent's transitions). The
// 50 ms wait before a press is timed covers the closing; the release is not
// debounced, but the redraw after a press outlasts its chatter. So every press
// and every detent counts once, and the value saved is the one the user set.
TEST(BouncyContacts, EveryPressAndDetentCountsOnceAndTheIntendedValueIsSaved) {
  test::BoardRun r = test::run_board(
      "end 24s\neeprom 80 96 98 00\n0s gps sats 8\n"
      "button bounce 20ms\nknob bounce 500us\n"
      "5s button tap\n"                     // monitor mode: taken and ignored
      "6s button hold 1500ms\n"             // the editor, on 10,000,000 Hz
      "8.5s button tap\n"                   // the cursor to the tens
      "9.5s knob cw 3 every 200ms\n"        // 10,000,030
      "11s button tap\n"                    // the hundreds
      "12s knob ccw 2 every 200ms\n"        // 9,999,830
      "13.5s button hold 1500ms\n"          // saved
      "18s power cycle\n",
      {"--trace-kinds", "led,text,clk0,flash,power"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<std::string> shown;
  for (const auto& e : r.of("text")) {
    if (e.str("font") == "FreeSans9pt7b" && e.num("x") == 5 && (shown.empty() || shown.back() != e.str("s")))
      shown.push_back(e.str("s"));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"010.000.000", "010.000.010", "010.000.020", "010.000.030",
                                             "009.999.930", "009.999.830"}));
  EXPECT_TRUE(has_text(r, "Frequency Saved", 15000 * kMs, 16000 * kMs));
  EXPECT_EQ(r.of("flash").size(), 2u) << "one commit";
  EXPECT_EQ(blink_ms(r, 0, UINT64_MAX), 0);
  EXPECT_NEAR(clk0_at(r, 0, 18000 * kMs), 9999830, 0.1);
  EXPECT_NEAR(clk0_at(r, 18500 * kMs, UINT64_MAX), 9999830, 0.1) << "programmed again at the next start";
}

}  // namespace
