// The board's clock: the quick way through advance_to (no event, no tick, no end
// of the power-up, no pacer due) must give what the full way gives.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <Arduino.h>
#include <SerialUART.h>

#include "sim/board.h"
#include "sim/costs.h"
#include "support/unit_board.h"

namespace {

using sim::kNsPerMs;
using sim::Nanos;

// A power-up off the millisecond grid, millis() wrapping soon after, device
// events of their own (receiver bytes, knob and button edges) and one line at
// the very end of the power-up, which must not run.
constexpr Nanos kFrom = 1234000;
constexpr Nanos kUntil = kFrom + 1300 * kNsPerMs;
const char* const kScenario =
    "clock start 4294967000\n"
    "0s gps sats 8\n"
    "200ms knob cw 3 every 10ms\n"
    "300ms button tap\n"
    "1301234us button tap\n";

struct Steps {
  std::vector<std::string> log;    // what each step saw, and each event when it ran
  std::vector<std::string> trace;  // the board's trace lines
  std::vector<Nanos> paced;        // the targets the pacer was called for
};

// The first line where two records part ("" when they agree), so that a failure
// names one step rather than printing thousands.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    const char* x = i < a.size() ? a[i].c_str() : "(nothing)";
    const char* y = i < b.size() ? b[i].c_str() : "(nothing)";
    if (std::string(x) != y) return "line " + std::to_string(i) + ": " + x + " | " + y;
  }
  return "";
}

// The same pseudo-random mix of platform calls on a fresh board: looks and
// changes of a few nanoseconds, polling loops that make the clock jump, waits
// over several ticks and back in time, events of the test's own (on a tick, at
// the end of the power-up, one scheduling another at the same moment).
Steps drive(const std::function<void(sim::Board&, Steps&)>& set_pacer) {
  Steps run;
  sim::BoardConfig cfg;
  sim::ScenarioError err;
  EXPECT_TRUE(sim::parse_scenario(kScenario, "clock-test", &cfg.scenario, &err)) << err.format();
  cfg.from = kFrom;
  cfg.until = kUntil;
  auto board = std::make_unique<sim::Board>(std::move(cfg), [&run](const std::string& line) {
    run.trace.push_back(line);
  });
  sim::Board& b = *board;
  // Its loops are no sketch's: what they do next depends on a count, not on what
  // they saw, so the clock must not go over several milliseconds at once here
  // (the pacer called on every advance would keep the full way to single ones).
  b.keep_to_single_milliseconds(true);
  set_pacer(b, run);
  auto note = [&](const char* what, uint64_t arg) {
    run.log.push_back(std::string(what) + " " + std::to_string(arg) + " -> " + std::to_string(b.now()) +
                      " " + std::to_string(b.millis()) + " " + std::to_string(b.micros()));
  };
  auto event = [&](int id) {
    return [&, id] {
      note("event", id);
      if (id % 5 == 0) b.schedule(b.now(), [&, id] { note("chained", id); });
    };
  };
  b.schedule(kUntil, event(1000001));
  std::mt19937 rng(20261222);
  const uint32_t keys[] = {sim::poll_key::kDigitalRead | 8, sim::poll_key::kSerialAvailable,
                           sim::poll_key::kMillis};
  int id = 0;
  try {
    for (;;) {
      uint32_t r = rng();
      switch (r % 16) {
        case 0:
          b.act(r % 3 == 0 ? 0 : 100 + (r >> 8) % 2000);
          note("act", r % 3);
          break;
        case 1:
          b.advance_to(b.now() + (r >> 8) % (r % 5 == 0 ? 3 * kNsPerMs : 20000));
          note("advance", 0);
          break;
        case 2:
          b.advance_to(b.now() - (r >> 8) % 1000);
          note("back", 0);
          break;
        case 3: {
          // On the next tick of millis(), or on the nanosecond before it.
          Nanos since = b.now() - b.power_on_time();
          Nanos tick = b.power_on_time() + (since / kNsPerMs + 1) * kNsPerMs;
          b.schedule(tick - (r >> 8) % 2, event(++id));
          break;
        }
        case 4:
          b.schedule(b.now() + (r >> 8) % (5 * kNsPerMs), event(++id));
          break;
        default: {
          // A polling loop of one to three kinds of look, gone round a few times.
          int kinds = 1 + static_cast<int>((r >> 4) % 3);
          int passes = 1 + static_cast<int>((r >> 8) % 4);
          for (int p = 0; p < passes; ++p) {
            for (int k = 0; k < kinds; ++k) b.poll(keys[k], 100 + 50 * k);
          }
          note("loop", static_cast<uint64_t>(kinds * 10 + passes));
          break;
        }
      }
    }
  } catch (const sim::RunEnded& e) {
    note("ended", static_cast<uint64_t>(e.t));
  }
  return run;
}

TEST(BoardClock, QuickAdvancesGiveWhatTheFullWayGives) {
  // A pacer called on every advance sends every one the full way, as all went
  // before the quick way existed.
  Steps full = drive([](sim::Board& b, Steps& run) { b.set_pacer([&run](Nanos t) { run.paced.push_back(t); }); });
  Steps quick = drive([](sim::Board&, Steps&) {});
  ASSERT_GT(full.log.size(), 3000u);
  EXPECT_EQ(first_difference(quick.log, full.log), "");
  EXPECT_EQ(first_difference(quick.trace, full.trace), "");
  for (const std::string& l : full.log) EXPECT_EQ(l.find("event 1000001 "), std::string::npos) << l;
  EXPECT_EQ(full.log.back(), "ended " + std::to_string(kUntil) + " -> " + std::to_string(kUntil) + " " +
                                 std::to_string(static_cast<uint32_t>(4294967000u + 1300)) + " " +
                                 std::to_string(static_cast<uint32_t>(4294967000ull * 1000 + 1300000)));
}

TEST(BoardClock, APacerWithAnIntervalIsCalledForTheAdvancesItWouldHaveTaken) {
  const Nanos every = 7 * kNsPerMs + 3;
  Steps full = drive([](sim::Board& b, Steps& run) { b.set_pacer([&run](Nanos t) { run.paced.push_back(t); }); });
  Steps gated = drive([every](sim::Board& b, Steps& run) {
    b.set_pacer([&run](Nanos t) { run.paced.push_back(t); }, every);
  });
  // What a pacer that kept its own next time would have acted on.
  std::vector<Nanos> expected;
  for (Nanos t : full.paced) {
    if (expected.empty() || t >= expected.back() + every) expected.push_back(t);
  }
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(gated.paced, expected);
  EXPECT_EQ(first_difference(gated.log, full.log), "");
}

// A loop that counts its passes: the fast-forward takes its quiet passes for one
// and skips ahead; the exact mode charges each call its cost and nothing more.
TEST(BoardClock, ACountedLoopOfPinReadsCostsItsCallsOnlyInTheExactMode) {
  for (bool exact : {false, true}) {
    test::UnitBoard& ub = test::fresh_board("", sim::kForever, [exact](sim::BoardConfig& c) { c.exact = exact; });
    pinMode(8, INPUT_PULLUP);
    const Nanos start = ub.board->now();
    int high = 0;
    for (int i = 0; i < 1000; ++i) high += digitalRead(8);
    EXPECT_EQ(high, 1000);  // pulled up, untouched
    const Nanos spent = ub.board->now() - start;
    if (exact) {
      EXPECT_EQ(spent, 1000 * sim::cost::kDigitalRead);
    } else {
      EXPECT_GT(spent, 100 * kNsPerMs);  // the hazard the exact mode exists for
    }
  }
}

// What Serial1's timed reads return and when: bytes of the receiver's sentences
// and of a cut-in, time-outs while it is silent, each wait begun with the watch
// of the fast-forward on another call (the sketch looks at available() first),
// on one of the loop's own or on none. `timed_read` is the read under test.
std::vector<std::string> timed_reads(bool exact, unsigned long timeout, int (*timed_read)()) {
  test::fresh_board(
      "0s gps sats 8\n1500ms uart rx \"abc\"\n2200ms gps silent\n4100ms gps resume\n",
      (exact ? 3 : 6) * sim::kNsPerSecond, [exact](sim::BoardConfig& c) { c.exact = exact; });
  sim::Board& b = sim::Board::get();
  std::vector<std::string> log;
  Serial1.begin(9600);
  Serial1.setTimeout(timeout);
  std::mt19937 rng(20261224);
  try {
    for (;;) {
      uint32_t r = rng();
      if (r % 3 == 0) Serial1.available();
      if (r % 3 == 1) (void)millis();
      int c = timed_read();
      log.push_back(std::to_string(c) + " at " + std::to_string(b.now()) + " " + std::to_string(millis()));
      if (r % 7 == 0) delayMicroseconds(300 + r % 900);
    }
  } catch (const sim::RunEnded&) {
  }
  Serial1.end();
  return log;
}

// timedRead as the board's core makes it, every pass a read() and a millis().
int timed_read_pass_by_pass() {
  unsigned long start = millis();
  do {
    int c = Serial1.read();
    if (c >= 0) return c;
  } while (static_cast<uint32_t>(millis() - start) < Serial1.getTimeout());
  return -1;
}

int timed_read_of_the_platform() {
  char c;
  return Serial1.readBytes(&c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
}

TEST(BoardClock, TimedReadsCountTheirQuietPassesWhereMakingThemWouldLeaveTheClock) {
  // Time-outs odd and even, short and long (the quiet milliseconds go by in pairs).
  for (bool exact : {false, true}) {
    for (unsigned long timeout : exact ? std::vector<unsigned long>{300} : std::vector<unsigned long>{1, 2, 7, 1501}) {
      std::vector<std::string> slow = timed_reads(exact, timeout, timed_read_pass_by_pass);
      std::vector<std::string> quick = timed_reads(exact, timeout, timed_read_of_the_platform);
      ASSERT_GT(slow.size(), 500u);
      EXPECT_EQ(first_difference(quick, slow), "") << (exact ? "exact" : "with the fast-forward") << ", time-out "
                                                   << timeout;
      int timeouts = 0;
      for (const std::string& l : slow) timeouts += l.rfind("-1 ", 0) == 0;
      EXPECT_GE(timeouts, 1);
    }
  }
}

// A byte arriving at every few nanoseconds of the first microseconds after a
// tick, where the passes of the wait end and the watch sees its look a third
// time, with the watch on none, on the wait's own looks or on another call
// before it: read at the same nanosecond either way.
std::vector<std::string> byte_after_a_tick(int (*timed_read)()) {
  std::vector<std::string> log;
  for (int before = 0; before < 4; ++before) {
    for (Nanos d = 0; d < 2500; d += 23) {
      test::fresh_board("0s gps silent\n", sim::kForever);
      sim::Board& b = sim::Board::get();
      Serial1.begin(9600);
      Serial1.setTimeout(5);
      delay(3);
      const Nanos tick = b.power_on_time() + (b.millis() + 2) * kNsPerMs;
      const Nanos arrive = tick + d + static_cast<Nanos>(before) * 7;
      b.schedule(arrive - b.uart().byte_time(9600), [&b] {
        const uint8_t x = 0x5a;
        b.uart().send(&x, 1, 9600);
      });
      if (before == 1) (void)millis();
      if (before == 2) (void)Serial1.available();
      if (before == 3) (void)digitalRead(8);
      const int c = timed_read();
      log.push_back(std::to_string(before) + " " + std::to_string(d) + ": " + std::to_string(c) + " at " +
                    std::to_string(b.now()));
      Serial1.end();
    }
  }
  return log;
}

TEST(BoardClock, AByteJustAfterATickIsReadWhereMakingThePassesReadsIt) {
  const std::vector<std::string> slow = byte_after_a_tick(timed_read_pass_by_pass);
  const std::vector<std::string> quick = byte_after_a_tick(timed_read_of_the_platform);
  ASSERT_EQ(slow.size(), 4u * 109);
  EXPECT_EQ(first_difference(quick, slow), "");
}

}  // namespace
