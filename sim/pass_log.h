// One pass of the firmware's waiting loop as the board saw it: the looking calls
// it made and the comparisons the sketch made in its own code (the sketch's build
// reports each one, see platform/host/sketch_comparisons.cpp). Two such passes,
// a millisecond apart, tell how far the clock may jump before the sketch could
// decide otherwise.
#pragma once
#include <stdint.h>

namespace sim {

struct PassLog {
  enum Kind : uint8_t {
    kLook = 0,  // a: the poll key
    // 1, 2, 4, 8: an integer comparison of that many bytes, a and b its operands
    kExact = 16,  // a float, a double or a switch: must come again as it was
  };
  struct Entry {
    uint8_t kind;
    uint64_t a, b;
  };
  // A pass with more than this is not a plain wait; it never lets the clock jump further.
  static constexpr int kMaxEntries = 48;

  void clear() {
    count = 0;
    millis_calls = 0;
    overflow = false;
  }
  void look(uint32_t key, bool is_millis) {
    add(kLook, key, 0);
    millis_calls += is_millis;
  }
  void add(uint8_t kind, uint64_t a, uint64_t b) {
    if (count < kMaxEntries) {
      entries[count++] = {kind, a, b};
    } else {
      overflow = true;
    }
  }

  // Whether a pass like this could ever let the clock jump further: each call of
  // millis() needs a comparison of the sketch's own that could carry its value.
  bool could_move_on() const {
    if (overflow) return false;
    int compares = 0;
    for (int i = 0; i < count; ++i) compares += entries[i].kind >= 1 && entries[i].kind <= 8;
    return compares >= millis_calls;
  }
  // How many looks the pass makes, each of another call; 0 when a call comes twice.
  // The watch begins each millisecond at the look after the one where the last
  // ended, so a loop of n looks comes back to the same order every n milliseconds.
  int distinct_looks() const;
  // A pass of a loop may be logged from any of its looks on, depending on which
  // one the watch began with: turned to begin at its first look of the lowest
  // key, two passes of one loop line up.
  void turn_to_lowest_look();

  Entry entries[kMaxEntries];
  int count = 0;
  int millis_calls = 0;
  bool overflow = false;
};

// The log the sketch's comparisons go to while a pass is watched; null the rest
// of the time, so that a comparison outside a watched pass costs one test.
extern PassLog* g_pass_log;
// Whether this program's sketch reports its comparisons (the fuzz build's go to
// the fuzzer): without them no pass is logged, and the clock keeps to single
// milliseconds wherever it would need them.
extern bool g_sketch_reports_comparisons;

// How many milliseconds after the one of `now` the sketch's passes stay as they
// are, `before` having come one millisecond earlier: 0 unless every look and
// every comparison came again alike, but for operands that moved by one, each
// towards its comparison's other operand, at least one such for each call of
// millis() in the pass. Those stay on their side for as many milliseconds as the
// nearest one needs to reach its bound (or to cross half or all of its range,
// where a signed or an unsigned reading would turn over). A pass that calls
// millis() and compares nothing that moves hands its value on out of sight (to
// a division, say, or the platform's own wait): 0. kNoEnd: no look at the time.
constexpr uint64_t kNoEnd = ~uint64_t{0};
uint64_t quiet_milliseconds(const PassLog& before, const PassLog& now);

// Makes `log` stand for the pass `ms` milliseconds after the one it recorded,
// each moving operand moved on as quiet_milliseconds found it moving from
// `before` to `log`.
void move_pass_on(const PassLog& before, PassLog& log, uint64_t ms);

}  // namespace sim
