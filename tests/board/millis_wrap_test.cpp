// The wrap of millis(): every time the firmware measures (the 3000 ms silence,
// a press's length, the 1000 ms acknowledgement wait) is a difference of two
// unsigned 32-bit readings, so a run across the wrap must do exactly what the
// same run does without it. Each case runs twice, once from millis() 0 and once
// with the wrap placed inside the interval being measured, and the two traces
// must be the same event for event, times included; each case also checks the
// outcome itself, so that two runs equally wrong cannot pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/board_run.h"

namespace {

constexpr uint64_t kMs = 1000;  // trace times are microseconds

// Whole traces, field by field.
std::string describe(const sim::TraceEvent& e) {
  std::string out = std::to_string(e.t) + " " + e.ev;
  for (const auto& [k, v] : e.fields) {
    out += " " + k + "=";
    switch (v.type) {
      case sim::TraceValue::Type::kNull: out += "null"; break;
      case sim::TraceValue::Type::kBool: out += v.b ? "true" : "false"; break;
      case sim::TraceValue::Type::kNumber: out += std::to_string(v.num); break;
      case sim::TraceValue::Type::kString: out += v.str; break;
    }
  }
  return out;
}

uint64_t first_text(const test::BoardRun& r, const std::string& s, uint64_t from = 0) {
  for (const auto& e : r.of("text")) {
    if (e.t >= from && e.str("s") == s) return e.t;
  }
  return UINT64_MAX;
}

uint64_t first_red(const test::BoardRun& r) {
  for (const auto& e : r.of("led")) {
    if (e.str("rgb") == "#ff0000") return e.t;
  }
  return UINT64_MAX;
}

// The UBX frames the firmware sent, by their class and id bytes, in order.
std::vector<int> messages_sent(const test::BoardRun& r) {
  std::vector<uint8_t> tx = r.uart_bytes("tx");
  std::vector<int> ids;
  for (size_t i = 0; i + 5 < tx.size(); ++i) {
    if (tx[i] != 0xB5 || tx[i + 1] != 0x62) continue;
    ids.push_back(tx[i + 2] << 8 | tx[i + 3]);
    i += 5 + (tx[i + 4] | tx[i + 5] << 8) + 2;
  }
  return ids;
}

struct WrapCase {
  const char* name;
  const char* scenario;  // without `clock start`
  int wrap_ms;           // after power-up, inside the interval measured
  void (*check)(const test::BoardRun&);
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

// --- monitor mode: the silence since the last pass that found a byte

// Silent from 18.5 s: the 18 s line is the last; 19 s and 20 s are left out, and
// the 21 s line comes 3000 ms after it, which is still accepted.
void no_fault_after_a_dropout(const test::BoardRun& r) {
  EXPECT_EQ(first_red(r), UINT64_MAX);
  EXPECT_NE(first_text(r, "12:00:21", 21000 * kMs), UINT64_MAX) << "reading goes on after the dropout";
}

// Silent for good from 18.5 s: the pass that found the 18 s line's first byte
// (its stop bit, 1.04 ms after 18 s) starts the count, and 3001 ms later the
// fault comes: the error screen, then red.
void fault_200_after_3001_ms(const test::BoardRun& r) {
  uint64_t screen = first_text(r, "Can't access GPS");
  EXPECT_GE(screen, 18001 * kMs + 3001 * kMs);
  EXPECT_LT(screen, 18001 * kMs + 3003 * kMs);
  ASSERT_NE(first_red(r), UINT64_MAX);
}

// --- the editor: pressed::low times a press from after its 50 ms debounce wait

void long_press_opens_the_editor(const test::BoardRun& r) {
  EXPECT_NE(first_text(r, "010.000.000", 7500 * kMs), UINT64_MAX) << "the setting screen at the release";
}

// The editor is open from 7.5 s; the press at 9 s straddles the wrap.
void held_1040_ms_is_short(const test::BoardRun& r) {
  EXPECT_EQ(first_text(r, "Frequency Saved"), UINT64_MAX);
  // The short press moves the cursor: one redraw of the setting screen's cursor
  // row, so a new frame right at the release and nothing saved.
  bool frame_at_release = false;
  for (const auto& e : r.of("frame")) frame_at_release |= e.t > 10040 * kMs && e.t < 10100 * kMs;
  EXPECT_TRUE(frame_at_release);
}

void held_1060_ms_is_long(const test::BoardRun& r) {
  uint64_t saved = first_text(r, "Frequency Saved");
  EXPECT_GE(saved, 10060 * kMs);
  EXPECT_LT(saved, 10200 * kMs);
}

void tap_is_short(const test::BoardRun& r) {
  EXPECT_EQ(first_text(r, "Frequency Saved"), UINT64_MAX);
  bool frame_at_release = false;
  for (const auto& e : r.of("frame")) frame_at_release |= e.t > 9200 * kMs && e.t < 9260 * kMs;
  EXPECT_TRUE(frame_at_release);
}

// --- the acknowledgement wait: more than 1000 ms since the frame went into the FIFO

// Each answer comes 900 ms after its frame: inside its own window, so every
// message goes out once and the start reaches green.
void late_answers_are_taken(const test::BoardRun& r) {
  EXPECT_EQ(messages_sent(r), (std::vector<int>{0x0624, 0x0631, 0x0601, 0x0601, 0x0601, 0x0601, 0x0601}));
  ASSERT_FALSE(r.led_colours().empty());
  EXPECT_EQ(r.led_colours().back(), "#005000");
}

// No answer: message 1 five times, each wait ending after 1000 ms, then fault 500.
void five_waits_then_fault_500(const test::BoardRun& r) {
  EXPECT_EQ(messages_sent(r), (std::vector<int>{0x0624, 0x0624, 0x0624, 0x0624, 0x0624}));
  ASSERT_NE(first_red(r), UINT64_MAX);
  auto led = r.of("led");
  for (size_t i = 1; i < led.size(); ++i) {
    if (led[i - 1].str("rgb") == "#ff0000") {
      EXPECT_NEAR(double(led[i].t - led[i - 1].t), 500e3, 100);
    }
  }
}

const WrapCase kCases[] = {
    {"a dropout across the wrap is no fault", "end 26s\n0s gps sats 8\n18.5s gps silent\n20.5s gps resume\n", 20000,
     no_fault_after_a_dropout},
    {"a silence across the wrap faults after 3001 ms", "end 26s\n0s gps sats 8\n18.5s gps silent\n", 20000,
     fault_200_after_3001_ms},
    {"a long press across the wrap is long", "end 10s\neeprom 80 96 98 00\n0s gps sats 8\n6s button hold 1500ms\n",
     6700, long_press_opens_the_editor},
    {"a tap across the wrap is short",
     "end 12s\neeprom 80 96 98 00\n0s gps sats 8\n6s button hold 1500ms\n9s button tap\n", 9100, tap_is_short},
    {"1040 ms across the wrap is short",
     "end 12s\neeprom 80 96 98 00\n0s gps sats 8\n6s button hold 1500ms\n9s button hold 1040ms\n", 9500,
     held_1040_ms_is_short},
    {"1060 ms across the wrap is long",
     "end 12s\neeprom 80 96 98 00\n0s gps sats 8\n6s button hold 1500ms\n9s button hold 1060ms\n", 9500,
     held_1060_ms_is_long},
    // The first wait runs from about 2.05 s to 2.95 s.
    {"an answer 900 ms late across the wrap is taken", "end 14s\ngps ack late 900\n", 2500, late_answers_are_taken},
    // The third wait runs from about 4.1 s to 5.1 s.
    {"no answer: each wait across the wrap ends after 1000 ms", "end 10s\ngps ack off\n", 4500,
     five_waits_then_fault_500},
};

class MillisWrap : public testing::TestWithParam<WrapCase> {};

TEST_P(MillisWrap, BehavesAsWithoutTheWrap) {
  const WrapCase& c = GetParam();
  const uint64_t start = (uint64_t{1} << 32) - static_cast<uint64_t>(c.wrap_ms);
  test::BoardRun plain = test::run_board(c.scenario);
  test::BoardRun wrapped = test::run_board(std::string(c.scenario) + "clock start " + std::to_string(start) + "\n");
  ASSERT_EQ(plain.exit_code, 0) << plain.stderr_text;
  ASSERT_EQ(wrapped.exit_code, 0) << wrapped.stderr_text;
  {
    SCOPED_TRACE("from millis() 0");
    c.check(plain);
  }
  {
    SCOPED_TRACE("across the wrap");
    c.check(wrapped);
  }
  ASSERT_FALSE(plain.events.empty());
  ASSERT_EQ(plain.events.size(), wrapped.events.size());
  for (size_t i = 0; i < plain.events.size(); ++i) {
    ASSERT_EQ(describe(plain.events[i]), describe(wrapped.events[i])) << "event " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MillisWrap, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WrapCase>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) n += isalnum(*p) ? *p : '_';
                           return n;
                         });

}  // namespace
