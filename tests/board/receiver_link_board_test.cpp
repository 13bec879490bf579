// The receiver link from power-up: the firmware against the receiver model,
// judged by the bytes on the UART, the LED and the texts on the display.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/test_names.h"
#include "support/board_run.h"
#include "support/gga_reference.h"

namespace {

constexpr double kByteUs = 1e7 / 9600;  // ten bit times at 9600 Bd
// The error screen is drawn and pushed to the panel before the LED first goes red.
constexpr double kErrorScreenUs = 60e3;

// Where the firmware's screens put the values this link delivers.
bool is_monitor_time(const sim::TraceEvent& e) { return e.num("x") == 17 && e.num("y") == 18 && e.num("size") == 2; }
bool is_monitor_count(const sim::TraceEvent& e) { return e.num("x") == 109 && e.num("y") == 53; }
bool is_search_count(const sim::TraceEvent& e) { return e.num("x") == 85 && e.num("y") == 26 && e.num("size") == 2; }

std::vector<uint8_t> hex(const std::string& h) {
  std::string digits;
  for (char c : h) {
    if (c != ' ') digits += c;
  }
  return sim::hex_bytes(digits);
}

// The seven configuration frames, typed out byte by byte, in sending order.
const std::vector<std::vector<uint8_t>>& seven_frames() {
  static const std::vector<std::vector<uint8_t>> f = {
      hex("B5 62 06 24 24 00 FF FF 02 03 00 00 00 00 10 27 00 00 05 00 FA 00 FA 00 64 00 2C 01 00 3C 00 00 00 00 "
          "00 00 00 00 00 00 00 00 4E 60"),
      hex("B5 62 06 31 20 00 00 01 00 00 32 00 00 00 01 00 00 00 A0 86 01 00 00 00 00 80 00 00 00 80 00 00 00 00 "
          "EF 00 00 00 A1 BA"),
      hex("B5 62 06 01 08 00 F0 01 00 00 00 00 00 01 01 2B"),
      hex("B5 62 06 01 08 00 F0 02 00 00 00 00 00 01 02 32"),
      hex("B5 62 06 01 08 00 F0 03 00 00 00 00 00 01 03 39"),
      hex("B5 62 06 01 08 00 F0 04 00 00 00 00 00 01 04 40"),
      hex("B5 62 06 01 08 00 F0 05 00 00 00 00 00 01 05 47"),
  };
  return f;
}

struct Byte {
  double t_us;  // tx: its start; rx: its stop bit
  uint8_t b;
};

std::vector<Byte> bytes_of(const test::BoardRun& r, const std::string& dir) {
  std::vector<Byte> out;
  for (const auto& e : r.of("uart")) {
    if (e.str("dir") != dir) continue;
    auto b = sim::hex_bytes(e.str("hex"));
    for (size_t i = 0; i < b.size(); ++i) out.push_back({static_cast<double>(e.t) + i * kByteUs, b[i]});
  }
  return out;
}

// The frames the firmware sent: which of the seven, and when its first byte started.
struct Sent {
  int message;  // 1..7, or 0 for anything else
  double t_us;
};

std::vector<Sent> frames_sent(const test::BoardRun& r) {
  std::vector<Byte> tx = bytes_of(r, "tx");
  std::vector<Sent> out;
  size_t i = 0;
  while (i < tx.size()) {
    int which = 0;
    size_t len = 1;
    for (int m = 0; m < 7; ++m) {
      const auto& f = seven_frames()[m];
      bool same = i + f.size() <= tx.size();
      for (size_t k = 0; same && k < f.size(); ++k) same = tx[i + k].b == f[k];
      if (same) {
        which = m + 1;
        len = f.size();
        break;
      }
    }
    out.push_back({which, tx[i].t_us});
    i += len;
  }
  return out;
}

std::vector<int> message_numbers(const std::vector<Sent>& s) {
  std::vector<int> out;
  for (const auto& x : s) out.push_back(x.message);
  return out;
}

struct Blink {
  double first_red_us = -1;
  std::vector<double> half_periods_us;
};

// The fatal blinking: red and dark in turn from the first red on.
Blink blink_of(const test::BoardRun& r) {
  Blink b;
  double last = -1;
  for (const auto& e : r.of("led")) {
    bool red = e.str("rgb") == "#ff0000";
    if (b.first_red_us < 0 && !red) continue;
    if (b.first_red_us < 0) b.first_red_us = static_cast<double>(e.t);
    if (last >= 0) b.half_periods_us.push_back(static_cast<double>(e.t) - last);
    last = static_cast<double>(e.t);
  }
  return b;
}

void expect_fault(const test::BoardRun& r, int code) {
  Blink b = blink_of(r);
  ASSERT_GE(b.first_red_us, 0) << "no fault";
  ASSERT_GE(b.half_periods_us.size(), 3u);
  for (double h : b.half_periods_us) EXPECT_NEAR(h, code * 1000.0, 100) << "fault " << code;
  bool screen = false;
  for (const auto& e : r.of("text")) screen |= e.str("s") == "Can't access GPS" && e.t <= b.first_red_us;
  EXPECT_TRUE(screen) << "the error screen comes first";
}

void expect_no_fault(const test::BoardRun& r) {
  EXPECT_LT(blink_of(r).first_red_us, 0) << "a fault was raised";
}

// --- the configuration at start-up

TEST(ReceiverStart, AcknowledgedAtOnceSendsTheSevenFramesAndGoesGreen) {
  test::BoardRun r = test::run_board("end 8s\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<uint8_t> want;
  for (const auto& f : seven_frames()) want.insert(want.end(), f.begin(), f.end());
  EXPECT_EQ(r.uart_bytes("tx"), want);
  std::vector<std::string> leds = r.led_colours();
  ASSERT_FALSE(leds.empty());
  EXPECT_EQ(leds.back(), "#005000");
  expect_no_fault(r);
}

TEST(ReceiverStart, SilentReceiverFailsAfterFiveWaitsWithFault500) {
  test::BoardRun r = test::run_board("end 12s\n0s gps silent\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<Sent> sent = frames_sent(r);
  EXPECT_EQ(message_numbers(sent), (std::vector<int>{1, 1, 1, 1, 1}));
  // A wait starts once the last of the 44 bytes is in the 32-byte transmit FIFO,
  // that is when byte 11 starts, and ends when more than 1000 ms have passed.
  for (size_t k = 1; k < sent.size(); ++k) {
    double wait_ms = (sent[k].t_us - (sent[k - 1].t_us + 11 * kByteUs)) / 1000;
    EXPECT_GT(wait_ms, 999.99) << "wait " << k;
    EXPECT_LT(wait_ms, 1001.01) << "wait " << k;
  }
  Blink b = blink_of(r);
  double last_wait_end = sent.back().t_us + 11 * kByteUs + 1000e3;
  EXPECT_GT(b.first_red_us, last_wait_end);
  EXPECT_LT(b.first_red_us, last_wait_end + kErrorScreenUs);
  expect_fault(r, 500);
}

struct AckFault {
  const char* name;
  const char* scenario;
  std::vector<int> messages;  // in sending order; empty: not checked
  int fault;                  // 0: the start reaches green
};

void PrintTo(const AckFault& c, std::ostream* os) { *os << c.name; }

const AckFault kAckFaults[] = {
    {"acknowledgement interleaved with NMEA text", "0s gps ack interleave\n", {1, 2, 3, 4, 5, 6, 7}, 0},
    {"a NAK is not a refusal: sent again", "0s gps ack nak\n3.5s gps ack on\n", {1, 1, 1, 2, 3, 4, 5, 6, 7}, 0},
    {"a late acknowledgement satisfies the next wait", "0s gps ack late 1200\n", {}, 0},
    {"no acknowledgement", "0s gps ack off\n", {1, 1, 1, 1, 1}, 500},
    {"only NAKs", "0s gps ack nak\n", {1, 1, 1, 1, 1}, 500},
};

class ReceiverAckFaults : public testing::TestWithParam<AckFault> {};

TEST_P(ReceiverAckFaults, StartAsTheMatcherAllows) {
  const AckFault& c = GetParam();
  test::BoardRun r = test::run_board(std::string("end 20s\n") + c.scenario);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<int> sent = message_numbers(frames_sent(r));
  if (!c.messages.empty()) {
    EXPECT_EQ(sent, c.messages);
  }
  for (int m : sent) EXPECT_NE(m, 0) << "only the seven frames go out";
  if (c.fault) {
    expect_fault(r, c.fault);
  } else {
    expect_no_fault(r);
    EXPECT_EQ(r.led_colours().back(), "#005000");
  }
  if (std::string(c.scenario).find("late") != std::string::npos) {
    // Each answer misses its own window: message 1 goes out twice, and the first
    // answer is taken by the second wait.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], 1);
    EXPECT_EQ(sent[1], 1);
    EXPECT_EQ(sent[2], 2);
  }
}

using test::case_name;

INSTANTIATE_TEST_SUITE_P(Modes, ReceiverAckFaults, testing::ValuesIn(kAckFaults),
                         [](const testing::TestParamInfo<AckFault>& i) { return case_name(i.param.name); });

TEST(ReceiverStart, PowerCycleBootsTheReceiverWithItsFactoryOutput) {
  test::BoardRun r = test::run_board("end 20s\n0s gps sats 8\n10s power cycle\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  // Configured twice, once after each power-up.
  EXPECT_EQ(message_numbers(frames_sent(r)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7}));
  std::string before, after;
  for (const auto& b : bytes_of(r, "rx")) {
    if (b.t_us > 7e6 && b.t_us < 10e6) before += static_cast<char>(b.b);
    if (b.t_us > 11.5e6 && b.t_us < 12.99e6) after += static_cast<char>(b.b);
  }
  EXPECT_EQ(before.find("$GPGLL"), std::string::npos) << "configured: GGA only";
  for (const char* s : {"$GPGGA", "$GPGLL", "$GPGSA", "$GPGSV", "$GPRMC", "$GPVTG"}) {
    EXPECT_NE(after.find(s), std::string::npos) << s << " after the power cycle";
  }
  EXPECT_EQ(r.led_colours().back(), "#005000");
}

// --- monitor mode

struct Silence {
  const char* name;
  const char* clock;  // a `clock start` line or ""
  int gap_ms;         // from the start of one line to the start of the next
  bool fault;
};

void PrintTo(const Silence& c, std::ostream* os) { *os << c.name; }

const Silence kSilences[] = {
    {"3000 ms is accepted", "", 3000, false},
    {"3001 ms raises fault 200", "", 3001, true},
    {"3000 ms across the wrap of millis", "clock start 4294955296\n", 3000, false},
    {"3001 ms across the wrap of millis", "clock start 4294955296\n", 3001, true},
};

class MonitorSilence : public testing::TestWithParam<Silence> {};

TEST_P(MonitorSilence, CountsFromThePassThatFoundAByte) {
  const Silence& c = GetParam();
  // The receiver falls silent after its 9 s line; the test's own lines come at
  // 11 s and after the gap. A byte is seen at its stop bit.
  char scenario[512];
  snprintf(scenario, sizeof scenario,
           "end 16s\n%s0s gps sats 8\n9.5s gps silent\n"
           "11s uart rx \"$GPGGA,101500.00,,,,,1,07,,,,,,,\\r\\n\"\n"
           "%.3fs uart rx \"$GPGGA,101503.00,,,,,1,07,,,,,,,\\r\\n\"\n",
           c.clock, 11 + c.gap_ms / 1000.0);
  test::BoardRun r = test::run_board(scenario);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  if (!c.fault) {
    expect_no_fault(r);
    bool shown = false;
    for (const auto& e : r.of("text")) shown |= is_monitor_time(e) && e.str("s") == "10:15:03";
    EXPECT_TRUE(shown) << "the line after the gap is read";
    return;
  }
  expect_fault(r, 200);
  // One millisecond past the 3000: at 11 s + one byte + 3001 ms.
  double expected_us = 11e6 + kByteUs + 3000e3;
  EXPECT_GT(blink_of(r).first_red_us, expected_us);
  EXPECT_LT(blink_of(r).first_red_us, expected_us + 1e3 + kErrorScreenUs);
}

INSTANTIATE_TEST_SUITE_P(Gaps, MonitorSilence, testing::ValuesIn(kSilences),
                         [](const testing::TestParamInfo<Silence>& i) { return case_name(i.param.name); });

// The monitor's times in order, from a given moment on.
std::vector<std::string> monitor_times(const test::BoardRun& r, double from_us = 0) {
  std::vector<std::string> out;
  for (const auto& e : r.of("text")) {
    if (is_monitor_time(e) && e.t >= from_us) out.push_back(e.str("s"));
  }
  return out;
}

TEST(MonitorMode, AButtonHeldLetsTheRingFillAndReadingGoesOnAfterTheRelease) {
  // Held 1 s (a short press): the 11 s line arrives meanwhile, 31 of its bytes
  // wait and the rest is lost. After the release the waiting bytes are dropped
  // and the next line is read whole.
  test::BoardRun r = test::run_board("end 16s\n0s gps sats 8\n0s gps utc 10:00:00\n10.5s button hold 1s\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  expect_no_fault(r);
  std::vector<std::string> times = monitor_times(r, 10.2e6);
  EXPECT_EQ(times, (std::vector<std::string>{"10:00:12", "10:00:13", "10:00:14", "10:00:15"}));
}

struct LineFault {
  const char* name;
  const char* scenario;
  int fault;            // 0 none
  const char* last_time;  // the last time shown, or ""
};

void PrintTo(const LineFault& c, std::ostream* os) { *os << c.name; }

const LineFault kLineFaults[] = {
    // The half line is read as a line (after its 1500 ms wait for more), then the
    // silence: 3000 ms after the pass that found its first byte.
    {"the receiver stops in the middle of a line", "10.5s gps cut\n", 200, "10:00:11"},
    // The pass that sees the CR drops it, and the LF right behind makes an empty line.
    {"an empty line in monitor mode", "10.5s gps empty\n", 300, "10:00:10"},
    // A lone LF is the byte the pass drops; right behind a first byte it ends an empty line.
    {"a lone line feed", "10.5s uart rx \"\\n\"\n", 0, "10:00:15"},
    {"a line feed right behind the first byte", "10.5s uart rx \"$\\n\"\n", 300, "10:00:10"},
    // Bytes keep coming, but no line ends: the reader holds 120 of them and waits.
    {"lines without line feed", "10.5s gps nolf\n", 0, "10:00:10"},
    // Two seconds left out: 3000 ms from line to line, which is still accepted.
    {"silent for two seconds", "10.5s gps silent\n12.5s gps resume\n", 0, "10:00:15"},
    {"silent for good", "10.5s gps silent\n", 200, "10:00:10"},
};

class MonitorLineFaults : public testing::TestWithParam<LineFault> {};

TEST_P(MonitorLineFaults, EndAsTheReaderAllows) {
  const LineFault& c = GetParam();
  test::BoardRun r = test::run_board(std::string("end 16s\n0s gps sats 8\n0s gps utc 10:00:00\n") + c.scenario);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  if (c.fault) {
    expect_fault(r, c.fault);
  } else {
    expect_no_fault(r);
  }
  std::vector<std::string> times = monitor_times(r);
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(times.back(), c.last_time);
}

INSTANTIATE_TEST_SUITE_P(Lines, MonitorLineFaults, testing::ValuesIn(kLineFaults),
                         [](const testing::TestParamInfo<LineFault>& i) { return case_name(i.param.name); });

TEST(MonitorMode, ALineStartingWithNulInTheSearchRaisesFault300) {
  test::BoardRun r = test::run_board("end 14s\n0s gps sats 2\n10.5s gps raw \"\\0GPGGA,101500.00,,,,,1,07,\\r\\n\"\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  expect_fault(r, 300);
  // It comes with that line's line feed, not after a time-out.
  double lf_us = 10.5e6 + 28 * kByteUs;
  EXPECT_GT(blink_of(r).first_red_us, lf_us);
  EXPECT_LT(blink_of(r).first_red_us, lf_us + kErrorScreenUs);
}

// Leaving the search, the monitor screen is built again with the saved frequency.
TEST(MonitorMode, AfterTheSearchTheSavedFrequencyIsDrawnAgain) {
  test::BoardRun r =
      test::run_board("end 16s\neeprom 80 96 98 00\n0s gps sats 8\n10.5s gps sats 1\n12.5s gps sats 8\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  expect_no_fault(r);
  std::vector<sim::TraceEvent> texts = r.of("text");
  double search_ended = -1;
  for (const auto& e : texts) {
    if (is_search_count(e) && e.str("s") == "8") search_ended = static_cast<double>(e.t);
  }
  ASSERT_GT(search_ended, 0) << "no search ended";
  std::vector<std::string> after;
  for (const auto& e : texts) {
    if (static_cast<double>(e.t) > search_ended && e.num("y") == 36) after.push_back(e.str("s"));
  }
  ASSERT_GE(after.size(), 2u) << "the frequency field was not drawn again";
  EXPECT_EQ(after[0], "10.000.000");
  EXPECT_EQ(after[1], "MHz");
}

TEST(MonitorMode, SearchFromTwoSatellitesUntilThree) {
  test::BoardRun r = test::run_board("end 20s\n0s gps sats 2\n12.5s gps sats 3\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  expect_no_fault(r);
  std::vector<std::string> counts;
  for (const auto& e : r.of("text")) {
    if (is_search_count(e)) counts.push_back(e.str("s"));
  }
  ASSERT_GE(counts.size(), 4u);
  EXPECT_EQ(counts.back(), "3");
  for (size_t i = 0; i + 1 < counts.size(); ++i) EXPECT_EQ(counts[i], "2");
  // After the search the monitor shows the time of the line that began it, then
  // goes on with each new line.
  std::vector<std::string> times = monitor_times(r, 13e6);
  ASSERT_GE(times.size(), 3u);
  EXPECT_EQ(times[1], "12:00:15");
}

// --- recorded logs

// Follows the display through a run: for every value shown, finds the line it
// was read from and checks it against the independent reader. A line read
// while the firmware was idle must be read exactly (in monitor mode
// the pass that saw its first byte drops that byte; in the search nothing is
// waiting); a line that came while the firmware was busy may be read from any
// point in it. The line that starts a search shows nothing until the search
// is over, so what it may have left in the time buffer is followed as a set of
// possibilities that later values narrow down.
struct Seen {
  enum Kind { kMonitor, kSearchCount, kSearchStart, kRebuilt } kind;
  double t_us;
  std::string time;  // kMonitor, kRebuilt
  long count = 0;
};

std::vector<Seen> seen_values(const test::BoardRun& r) {
  std::vector<Seen> out;
  std::vector<sim::TraceEvent> texts = r.of("text");
  bool in_search = false, search_ended = false;
  std::string pending_time;
  bool have_time = false;
  for (const auto& e : texts) {
    double t = static_cast<double>(e.t);
    if (is_monitor_time(e)) {
      pending_time = e.str("s");
      have_time = true;
    } else if (is_monitor_count(e) && have_time) {
      out.push_back({search_ended ? Seen::kRebuilt : Seen::kMonitor, t, pending_time, atol(e.str("s").c_str())});
      have_time = search_ended = false;
    } else if (is_search_count(e)) {
      long n = atol(e.str("s").c_str());
      out.push_back({Seen::kSearchCount, t, "", n});
      if (n > 2) in_search = false, search_ended = true;
    } else if (e.str("s") == "Finding" && !in_search) {
      in_search = true;
      out.push_back({Seen::kSearchStart, t, "", 0});
    }
  }
  return out;
}

// When the firmware was busy (drawing, or in a pause of its own) up to a moment.
double busy_until(const test::BoardRun& r, double t_us) {
  double until = 0;
  for (const auto& e : r.of("text")) {
    if (e.t > t_us) break;
    double end = static_cast<double>(e.t) + 200e3;  // drawing and pushing the panel
    if (is_search_count(e) && atol(e.str("s").c_str()) > 2) end = static_cast<double>(e.t) + 1700e3;
    if (e.str("s") == "Not enough!") end = static_cast<double>(e.t) + 4200e3;
    until = std::max(until, end);
  }
  return until;
}

struct ReadState {
  test::GgaReference ref;
  std::string monitor_time;
  long count = 0;
  std::string key() const {
    return std::string(reinterpret_cast<const char*>(ref.con_time), 7) + "|" + monitor_time + "|" +
           std::to_string(count);
  }
};

// Checks every value shown; returns how many lines were checked.
int check_replay(const test::BoardRun& r) {
  std::vector<Byte> rx = bytes_of(r, "rx");
  std::vector<size_t> lf;
  for (size_t i = 0; i < rx.size(); ++i) {
    if (rx[i].b == '\n') lf.push_back(i);
  }
  std::vector<ReadState> states(1);
  long consumed = -1;
  bool first = true;
  double last_value_us = -1;
  int checked = 0;
  for (const Seen& s : seen_values(r)) {
    std::vector<ReadState> next;
    std::map<std::string, bool> have;
    auto keep = [&](const ReadState& st) {
      if (!have[st.key()]) next.push_back(st);
      have[st.key()] = true;
    };
    std::string line;
    bool idle = false;
    if (s.kind == Seen::kRebuilt) {
      for (const ReadState& st : states) {
        if (st.monitor_time == s.time && st.count == s.count) keep(st);
      }
    } else {
      long j = -1;
      for (size_t k = 0; k < lf.size() && rx[lf[k]].t_us <= s.t_us; ++k) j = static_cast<long>(k);
      EXPECT_GT(j, consumed) << "a value shown at " << s.t_us / 1e6 << " s without a new line";
      if (j <= consumed) return checked;
      size_t begin = j == 0 ? 0 : lf[j - 1] + 1;
      for (size_t i = begin; i < lf[j]; ++i) line += static_cast<char>(rx[i].b);
      idle = !first && rx[begin].t_us > busy_until(r, rx[begin].t_us) && rx[begin].t_us > last_value_us;
      bool by_monitor = s.kind != Seen::kSearchCount;
      std::vector<size_t> starts;
      if (idle && j == consumed + 1) {
        starts.push_back(by_monitor ? 1 : 0);
      } else if (idle) {
        starts = {0, 1};  // left-over bytes of a missed line brought the pass; this one is read whole
      } else {
        for (size_t k = 0; k < line.size(); ++k) starts.push_back(k);
      }
      for (const ReadState& st : states) {
        for (size_t k : starts) {
          ReadState trial = st;
          test::GgaReading got = trial.ref.read(line.substr(k));
          if (got.empty) continue;
          if (s.kind == Seen::kSearchStart && got.count > 2) continue;
          if (s.kind != Seen::kSearchStart && got.count != s.count) continue;
          if (s.kind == Seen::kMonitor && got.time != s.time) continue;
          if (by_monitor) trial.monitor_time = got.time;
          trial.count = got.count;
          keep(trial);
        }
      }
      consumed = j;
      ++checked;
    }
    EXPECT_FALSE(next.empty()) << "at " << s.t_us / 1e6 << " s, " << (idle ? "a line read whole" : "a line")
                               << ": " << line << "\n  shown: " << s.time << " / " << s.count;
    if (next.empty()) return checked;
    states = next;
    first = false;
    last_value_us = s.t_us;
  }
  return checked;
}

struct LogCase {
  const char* file;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.file; }

class RecordedLogs : public testing::TestWithParam<LogCase> {};

TEST_P(RecordedLogs, EveryGgaLineReadByTheSlotRule) {
  std::string path = std::string(SKYREF_TEST_DATA) + "/real-gps/" + GetParam().file;
  // How long the log lasts: one second per change of the GGA time.
  std::ifstream f(path, std::ios::binary);
  ASSERT_TRUE(f) << path;
  int ggas = 0;
  std::string l;
  while (std::getline(f, l)) ggas += l.find("GGA,") != std::string::npos;
  // The firmware is in monitor mode with 8 satellites when the replay begins.
  char scenario[1024];
  snprintf(scenario, sizeof scenario, "end %ds\n0s gps sats 8\n6s gps log %s\n", 6 + ggas + 8, path.c_str());
  test::BoardRun r = test::run_board(scenario, {"--trace-kinds", "uart,text,led"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;

  std::vector<Byte> rx = bytes_of(r, "rx");
  ASSERT_FALSE(rx.empty());
  double last_rx_us = rx.back().t_us;
  EXPECT_LT(last_rx_us, (6.0 + ggas + 2) * 1e6);

  EXPECT_GE(check_replay(r), 3);
  // Values from the log itself were shown.
  std::vector<Seen> seen = seen_values(r);
  int after_start = 0;
  for (const Seen& s : seen) after_start += s.t_us > 7e6 && s.kind != Seen::kSearchStart;
  EXPECT_GE(after_start, 3);

  // No stall: while the log sends, something new is shown at least every 2.6 s.
  double previous = 7e6;
  for (const Seen& s : seen) {
    if (s.t_us < 7e6 || s.t_us > last_rx_us) continue;
    EXPECT_LT(s.t_us - previous, 2.6e6) << "nothing shown between " << previous / 1e6 << " s and " << s.t_us / 1e6;
    previous = s.t_us;
  }
  // No fault while it sends; once it is over, the silence ends in fault 200 or 300.
  Blink b = blink_of(r);
  ASSERT_GE(b.first_red_us, 0) << "the log's end should be met by the silence fault";
  EXPECT_GT(b.first_red_us, last_rx_us) << "a fault while the log was still sending";
  ASSERT_FALSE(b.half_periods_us.empty());
  double half = b.half_periods_us[0];
  EXPECT_TRUE(std::abs(half - 200e3) < 100 || std::abs(half - 300e3) < 100) << half;
}

const LogCase kLogs[] = {
    {"ch-4711.log"},
    {"foretrex-201.log"},
    {"gp-320fw-2019-04-07-coldboot.log"},
    {"gr601-w.log"},
    {"mt3339.log"},
    {"neo-m8n.log"},
    {"sirfstarv-nmea.log"},
    {"ublox-lea-4h.log"},
    {"ublox-lea-5q.log"},
    {"ublox-neo-m9n-nmea.log"},
    {"ublox8-uniqid-monhw.log"},
};

INSTANTIATE_TEST_SUITE_P(RealGps, RecordedLogs, testing::ValuesIn(kLogs),
                         [](const testing::TestParamInfo<LogCase>& i) { return case_name(i.param.file); });

TEST(RecordedLogs, RawReplayOfAReceiversOwnAcknowledgementsLeavesMessageOneUnanswered) {
  // The log holds a u-blox 8's ACK-ACKs, but only of CFG-PRT and CFG-MSG: with
  // the model's own answers off, none of them answers CFG-NAV5.
  std::string path = std::string(SKYREF_TEST_DATA) + "/real-gps/ublox8-uniqid-monhw.log";
  test::BoardRun r = test::run_board("end 12s\n0s gps ack off\n0s gps log " + path + " raw\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(message_numbers(frames_sent(r)), (std::vector<int>{1, 1, 1, 1, 1}));
  expect_fault(r, 500);
}

// --- scenario errors

struct ScenarioError {
  const char* name;
  const char* line;
  const char* message;
};

void PrintTo(const ScenarioError& c, std::ostream* os) { *os << c.name; }

const ScenarioError kErrors[] = {
    {"a typo in an action", "5s gps stats 8", ":2: `gps stats 8`: expected one of `gps sats N`"},
    {"a count out of range", "5s gps sats 120", ":2: `gps sats 120`: expected `gps sats N`"},
    {"a missing log", "5s gps log missing.log", ":2: `gps log missing.log`: cannot read the log "},
    {"a folder as a log", "5s gps log /tmp", ":2: `gps log /tmp`: the log /tmp is a directory"},
    {"a device that never ends as a log", "5s gps log /dev/urandom",
     ":2: `gps log /dev/urandom`: the log /dev/urandom is not a regular file"},
};

class GpsScenarioErrors : public testing::TestWithParam<ScenarioError> {};

TEST_P(GpsScenarioErrors, StopBeforePowerUpNamingTheLine) {
  const ScenarioError& c = GetParam();
  test::BoardRun r = test::run_board(std::string("end 5s\n") + c.line + "\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << r.stderr_text;
  EXPECT_TRUE(r.of("power").empty()) << "the board must not start";
  if (std::string(c.line).find("missing.log") != std::string::npos) {
    EXPECT_NE(r.stderr_text.find("/missing.log"), std::string::npos) << "names where it looked";
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, GpsScenarioErrors, testing::ValuesIn(kErrors),
                         [](const testing::TestParamInfo<ScenarioError>& i) { return case_name(i.param.name); });

}  // namespace
