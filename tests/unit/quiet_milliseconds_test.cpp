// The fast-forward over several quiet milliseconds: how far two logged passes
// let the clock go, and, on the board, that waiting loops end where they end
// one millisecond at a time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <Arduino.h>

#include "sim/board.h"
#include "sim/pass_log.h"
#include "support/unit_board.h"

// The sketch's build calls these for its comparisons; the loops below stand for
// the sketch and call them as its code would.
extern "C" void __sanitizer_cov_trace_const_cmp4(uint32_t a, uint32_t b);
extern "C" void __sanitizer_cov_trace_cmp1(uint8_t a, uint8_t b);

namespace {

using sim::kNsPerMs;
using sim::Nanos;
using sim::PassLog;

constexpr uint32_t kPin = sim::poll_key::kDigitalRead | 8;
constexpr uint32_t kMillis = sim::poll_key::kMillis;

struct Entry {
  uint8_t kind;
  uint64_t a, b;
};
PassLog pass(std::initializer_list<Entry> entries) {
  PassLog log;
  for (const Entry& e : entries) {
    if (e.kind == PassLog::kLook) {
      log.look(static_cast<uint32_t>(e.a), e.a == kMillis);
    } else {
      log.add(e.kind, e.a, e.b);
    }
  }
  return log;
}
Entry look(uint32_t key) { return {PassLog::kLook, key, 0}; }
Entry cmp(uint8_t bytes, uint64_t a, uint64_t b) { return {bytes, a, b}; }

TEST(QuietMilliseconds, TwoPassesSayHowLongTheirComparisonsStayAsTheyAre) {
  struct Case {
    const char* what;
    PassLog before, now;
    uint64_t quiet;
  };
  const Case cases[] = {
      {"no look at the time: as long as nothing happens", pass({look(kPin), cmp(4, 0, 1)}),
       pass({look(kPin), cmp(4, 0, 1)}), sim::kNoEnd},
      {"a silence of 500 ms against 3000", pass({look(kPin), look(kMillis), cmp(4, 3000, 499)}),
       pass({look(kPin), look(kMillis), cmp(4, 3000, 500)}), 2499},
      {"one millisecond short of the bound", pass({look(kMillis), cmp(4, 3000, 2998)}),
       pass({look(kMillis), cmp(4, 3000, 2999)}), 0},
      {"at the bound", pass({look(kMillis), cmp(4, 3000, 2999)}), pass({look(kMillis), cmp(4, 3000, 3000)}), 0},
      {"past the bound and moving away", pass({look(kMillis), cmp(4, 3000, 3100)}),
       pass({look(kMillis), cmp(4, 3000, 3101)}), 0},
      {"the time as the left operand", pass({look(kMillis), cmp(4, 10, 40)}), pass({look(kMillis), cmp(4, 11, 40)}),
       28},
      {"counting down to a deadline", pass({look(kMillis), cmp(4, 10, 3)}), pass({look(kMillis), cmp(4, 9, 3)}), 5},
      {"up to where a signed reading turns over", pass({look(kMillis), cmp(4, 0x7ffffff0, 0x90000000)}),
       pass({look(kMillis), cmp(4, 0x7ffffff1, 0x90000000)}), 14},
      {"down to where a signed byte turns over", pass({look(kMillis), cmp(1, 0x86, 0x10)}),
       pass({look(kMillis), cmp(1, 0x85, 0x10)}), 5},
      {"a byte that wraps to 0 past its bound", pass({look(kMillis), cmp(1, 0xfe, 0x00)}),
       pass({look(kMillis), cmp(1, 0xff, 0x00)}), 0},
      {"both operands move", pass({look(kMillis), cmp(4, 5, 40)}), pass({look(kMillis), cmp(4, 6, 41)}), 0},
      {"a step of two", pass({look(kMillis), cmp(4, 3000, 500)}), pass({look(kMillis), cmp(4, 3000, 502)}), 0},
      {"the time hidden in a division", pass({look(kMillis), cmp(4, 0, 1)}), pass({look(kMillis), cmp(4, 0, 1)}),
       0},
      {"two looks at the time, one moving comparison",
       pass({look(kMillis), cmp(4, 3000, 10), look(kMillis), cmp(4, 0, 1)}),
       pass({look(kMillis), cmp(4, 3000, 11), look(kMillis), cmp(4, 0, 1)}), 0},
      {"two deadlines: the nearer", pass({look(kMillis), cmp(4, 3000, 10), look(kMillis), cmp(4, 100, 10)}),
       pass({look(kMillis), cmp(4, 3000, 11), look(kMillis), cmp(4, 100, 11)}), 88},
      {"another look", pass({look(kPin), look(kMillis), cmp(4, 3000, 10)}),
       pass({look(kPin + 1), look(kMillis), cmp(4, 3000, 11)}), 0},
      {"another comparison", pass({look(kMillis), cmp(4, 3000, 10), cmp(4, 0, 1)}),
       pass({look(kMillis), cmp(4, 3000, 11), cmp(4, 0, 0)}), 0},
      {"a comparison more", pass({look(kMillis), cmp(4, 3000, 10)}),
       pass({look(kMillis), cmp(4, 3000, 11), cmp(4, 0, 0)}), 0},
      {"a float that changed", pass({look(kPin), cmp(PassLog::kExact, 1, 2)}),
       pass({look(kPin), cmp(PassLog::kExact, 1, 3)}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::quiet_milliseconds(c.before, c.now), c.quiet) << c.what;

  PassLog full;
  for (int i = 0; i <= PassLog::kMaxEntries; ++i) full.look(kPin, false);
  EXPECT_EQ(sim::quiet_milliseconds(full, full), 0u) << "a pass too long to log";
}

TEST(QuietMilliseconds, APassMovedOnStandsForTheLaterMillisecond) {
  const PassLog before = pass({look(kMillis), cmp(4, 3000, 499), cmp(4, 900, 100)});
  PassLog now = pass({look(kMillis), cmp(4, 3000, 500), cmp(4, 899, 100)});
  EXPECT_EQ(sim::quiet_milliseconds(before, now), 899u - 101);
  sim::move_pass_on(before, now, 100);
  EXPECT_EQ(now.entries[1].b, 600u);
  EXPECT_EQ(now.entries[2].a, 799u);
  const PassLog later = pass({look(kMillis), cmp(4, 3000, 601), cmp(4, 798, 100)});
  EXPECT_EQ(sim::quiet_milliseconds(now, later), 798u - 101);
}

TEST(QuietMilliseconds, APassTurnsToBeginAtItsLowestLook) {
  PassLog a = pass({look(kMillis), cmp(4, 3000, 7), look(kPin), cmp(4, 0, 1)});
  PassLog b = pass({look(kPin), cmp(4, 0, 1), look(kMillis), cmp(4, 3000, 8)});
  a.turn_to_lowest_look();
  b.turn_to_lowest_look();
  EXPECT_EQ(sim::quiet_milliseconds(a, b), 3000u - 1 - 8);
  EXPECT_EQ(a.distinct_looks(), 2);
  EXPECT_EQ(pass({look(kPin), look(kMillis), look(kPin)}).distinct_looks(), 0);
}

// The sketch's kinds of waiting loop, each pass its looks and comparisons.
enum class Loop { kSilence, kBlink, kSilenceAndBlink, kPinOnly, kThreeLooks };

// One wait: passes until the loop's condition holds.
// Returns what the loop saw last, where the clock stood, and the passes made.
struct Wait {
  uint32_t millis_at_end;
  Nanos now_at_end;
  long passes;
};
Wait wait(Loop kind, uint32_t threshold) {
  sim::Board& b = sim::Board::get();
  const uint32_t start = millis();
  const uint32_t phase = (start / 500) % 2;
  long passes = 0;
  for (;;) {
    ++passes;
    const bool up = digitalRead(8) != LOW;
    __sanitizer_cov_trace_const_cmp4(0, up);
    bool done = !up;
    if (kind == Loop::kThreeLooks) __sanitizer_cov_trace_const_cmp4(0, digitalRead(7));
    if (kind != Loop::kPinOnly) {
      const uint32_t m = millis();
      const uint32_t since = m - start;
      if (kind == Loop::kSilence || kind == Loop::kSilenceAndBlink || kind == Loop::kThreeLooks) {
        __sanitizer_cov_trace_const_cmp4(threshold, since);
        done = done || since > threshold;
      }
      if (kind == Loop::kBlink || kind == Loop::kSilenceAndBlink) {
        const uint32_t now_phase = (millis() / 500) % 2;
        __sanitizer_cov_trace_cmp1(static_cast<uint8_t>(now_phase), static_cast<uint8_t>(phase));
        done = done || now_phase != phase;
      }
    }
    if (done) return {millis(), b.now(), passes};
  }
}

// One wait on a fresh board with a silent receiver, one millisecond at a time
// or over several.
Wait wait_on_fresh_board(const std::string& scenario, bool single, Loop kind, uint32_t threshold,
                         unsigned long wait_first_ms) {
  test::fresh_board("0s gps silent\n" + scenario, sim::kForever);
  sim::Board::get().keep_to_single_milliseconds(single);
  pinMode(8, INPUT_PULLUP);
  pinMode(7, INPUT_PULLUP);
  delay(wait_first_ms);  // not always on the same footing
  return wait(kind, threshold);
}

TEST(QuietMilliseconds, WaitingLoopsEndWhereSingleMillisecondsEndThem) {
  struct Case {
    const char* what;
    const char* scenario;
    Loop kind;
    uint32_t threshold;
    unsigned long first_ms;
    int goes_over;  // 1: the clock goes over the quiet milliseconds, 0: never, -1: either
  };
  const Case cases[] = {
      {"silence of 0 ms", "", Loop::kSilence, 0, 0, -1},
      {"silence of 1 ms", "", Loop::kSilence, 1, 1, -1},
      {"silence of 2 ms", "", Loop::kSilence, 2, 2, -1},
      {"silence of 3 ms", "", Loop::kSilence, 3, 3, -1},
      {"silence of 5 ms", "", Loop::kSilence, 5, 4, -1},
      {"silence of 17 ms", "", Loop::kSilence, 17, 5, -1},
      {"silence of 1000 ms", "", Loop::kSilence, 1000, 6, 1},
      {"silence of 2999 ms", "", Loop::kSilence, 2999, 0, 1},
      {"silence of 3000 ms", "", Loop::kSilence, 3000, 1, 1},
      {"three looks, 3000 ms", "", Loop::kThreeLooks, 3000, 2, 1},
      {"the time seen only through a division", "", Loop::kBlink, 0, 123, 0},
      {"a silence check and a blink", "", Loop::kSilenceAndBlink, 3000, 2, 0},
      {"no look at the time, a press", "1234567us button hold 100ms\n", Loop::kPinOnly, 0, 0, -1},
  };
  // The receiver's model is silent, but the loop voltage's model looks at the
  // pulse every 100 ms: an event the silence checks above go on over.
  for (const Case& c : cases) {
    const Wait single = wait_on_fresh_board(c.scenario, true, c.kind, c.threshold, c.first_ms);
    const Wait wide = wait_on_fresh_board(c.scenario, false, c.kind, c.threshold, c.first_ms);
    EXPECT_EQ(wide.millis_at_end, single.millis_at_end) << c.what;
    EXPECT_EQ(wide.now_at_end, single.now_at_end) << c.what;
    if (c.kind == Loop::kSilence) {
      EXPECT_EQ(single.millis_at_end, c.first_ms + c.threshold + 1) << c.what;
    }
    if (c.goes_over == 1) {
      EXPECT_LT(wide.passes * 20, single.passes) << c.what;
    } else if (c.goes_over == 0) {
      EXPECT_EQ(wide.passes, single.passes) << c.what;
    }
  }
}

// An event that changes nothing seen keeps the chain of alike passes: after it
// the clock goes on over the quiet milliseconds at once; on a tick, the clock
// goes over it in the same jump.
TEST(QuietMilliseconds, UnseenEventsKeepTheChainAndOnATickAreGoneOver) {
  enum { kSeen, kUnseenBetweenTicks, kUnseenOnTicks };
  long passes[3];
  for (int kind : {kSeen, kUnseenBetweenTicks, kUnseenOnTicks}) {
    test::fresh_board("0s gps silent\n", sim::kForever);
    sim::Board& b = sim::Board::get();
    for (int ms = 7; ms < 3000; ms += 31) {
      const Nanos t = ms * kNsPerMs + (kind == kUnseenOnTicks ? 0 : 500);
      if (kind == kSeen) {
        b.schedule(t, [] {});
      } else {
        b.schedule_unseen(t, [] {});
      }
    }
    pinMode(8, INPUT_PULLUP);
    const Wait w = wait(Loop::kSilence, 3000);
    EXPECT_EQ(w.millis_at_end, 3001u) << kind;
    passes[kind] = w.passes;
  }
  EXPECT_LT(passes[kUnseenBetweenTicks] + 100, passes[kSeen]);
  EXPECT_LT(passes[kUnseenOnTicks] * 5, passes[kUnseenBetweenTicks]);
}

// Waiting loops of each kind with presses in between, one millisecond at a time
// and over several: every loop ends at the same nanosecond with the same millis().
std::vector<std::string> waits(bool single) {
  std::string presses = "0s gps silent\n350ms button hold 5ms\n1777777us button hold 30ms\n";
  for (int ms = 2500; ms < 20000; ms += 613) presses += std::to_string(ms) + "ms button tap\n";
  test::fresh_board(presses, 20 * sim::kNsPerSecond);
  sim::Board& b = sim::Board::get();
  b.keep_to_single_milliseconds(single);
  // Events that change nothing the loops see, on ticks and between them, as a
  // model's own bookkeeping is.
  std::mt19937 rng(20261224);
  for (int i = 0; i < 200; ++i) {
    const uint32_t r = rng();
    const Nanos t = (r % 20000) * kNsPerMs + (r % 3 == 0 ? (r >> 16) % kNsPerMs : 0);
    b.schedule_unseen(t, [] {});
  }
  pinMode(8, INPUT_PULLUP);
  pinMode(7, INPUT_PULLUP);
  std::vector<std::string> log;
  try {
    for (int i = 0; i < 60; ++i) {
      const uint32_t r = rng();
      const Loop kind = static_cast<Loop>(r % 5);
      const Wait w = wait(kind, r % 300);
      log.push_back(std::to_string(static_cast<int>(kind)) + ": " + std::to_string(w.millis_at_end) + " " +
                    std::to_string(w.now_at_end) + " " + std::to_string(w.passes));
      if (r % 3 == 0) delayMicroseconds(r % 2000);
      while (digitalRead(8) == LOW) {
      }
    }
  } catch (const sim::RunEnded&) {
    log.push_back("ended");
  }
  return log;
}

TEST(QuietMilliseconds, OverSeveralMillisecondsTheClockStandsWhereSingleOnesLeaveIt) {
  const std::vector<std::string> single = waits(true), wide = waits(false);
  ASSERT_GT(single.size(), 40u);
  ASSERT_EQ(single.size(), wide.size());
  for (size_t i = 0; i < single.size(); ++i) {
    // The passes made differ, and are not compared: the rest must agree.
    const std::string a = single[i].substr(0, single[i].rfind(' '));
    const std::string c = wide[i].substr(0, wide[i].rfind(' '));
    ASSERT_EQ(a, c) << "wait " << i;
  }
}


}  // namespace
