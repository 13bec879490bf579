#include "sim/pass_log.h"

#include <algorithm>

namespace sim {

PassLog* g_pass_log = nullptr;
bool g_sketch_reports_comparisons = false;

namespace {

uint64_t mask_of(uint8_t bytes) { return bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1; }

// How an entry went from `p` to `c`: 0 the same, +1 or -1 an operand moved by
// one towards the other, anything else a pass that is not alike. For a moving
// entry, `steps` is how many more milliseconds its comparison stays as it is.
int movement(const PassLog::Entry& p, const PassLog::Entry& c, uint64_t* steps) {
  if (p.kind != c.kind) return 2;
  if (p.kind == PassLog::kLook || p.kind == PassLog::kExact) return p.a == c.a && p.b == c.b ? 0 : 2;
  const uint64_t mask = mask_of(p.kind);
  const uint64_t da = (c.a - p.a) & mask, db = (c.b - p.b) & mask;
  if (da == 0 && db == 0) return 0;
  if (da != 0 && db != 0) return 2;
  const uint64_t x = da ? c.a : c.b;  // the moving operand, now
  const uint64_t k = da ? c.b : c.a;  // the one that stays
  const uint64_t d = da ? da : db;
  const uint64_t half = (mask >> 1) + 1;  // where a signed reading turns over
  if (d == 1) {
    // Upwards: the same while below the bound, and not past the signed turn.
    if (x >= k) return 2;
    uint64_t bound = k;
    if (x < half && half < k) bound = half;
    *steps = bound - 1 - x;
    return 1;
  }
  if (d == mask) {
    // Downwards: the same while above the bound, and not below the signed turn.
    if (x <= k) return 2;
    uint64_t lowest = k + 1;
    if (k < half && half <= x) lowest = half;
    *steps = x - lowest;
    return -1;
  }
  return 2;
}

}  // namespace

void PassLog::turn_to_lowest_look() {
  int first = -1;
  for (int i = 0; i < count; ++i) {
    if (entries[i].kind == kLook && (first < 0 || entries[i].a < entries[first].a)) first = i;
  }
  if (first > 0) std::rotate(entries, entries + first, entries + count);
}

int PassLog::distinct_looks() const {
  int looks = 0;
  for (int i = 0; i < count; ++i) {
    if (entries[i].kind != kLook) continue;
    for (int k = 0; k < i; ++k) {
      if (entries[k].kind == kLook && entries[k].a == entries[i].a) return 0;
    }
    ++looks;
  }
  return looks;
}

uint64_t quiet_milliseconds(const PassLog& before, const PassLog& now) {
  if (before.overflow || now.overflow || before.count != now.count || before.millis_calls != now.millis_calls) {
    return 0;
  }
  uint64_t quiet = kNoEnd;
  int moving = 0;
  for (int i = 0; i < now.count; ++i) {
    uint64_t steps = 0;
    const int m = movement(before.entries[i], now.entries[i], &steps);
    if (m == 0) continue;
    if (m == 2) return 0;
    ++moving;
    if (steps < quiet) quiet = steps;
  }
  if (moving < now.millis_calls) return 0;
  return quiet;
}

void move_pass_on(const PassLog& before, PassLog& log, uint64_t ms) {
  for (int i = 0; i < log.count; ++i) {
    uint64_t steps = 0;
    PassLog::Entry& e = log.entries[i];
    const int m = movement(before.entries[i], e, &steps);
    if (m != 1 && m != -1) continue;
    const uint64_t mask = mask_of(e.kind);
    uint64_t& x = ((e.a - before.entries[i].a) & mask) ? e.a : e.b;
    x = (m == 1 ? x + ms : x - ms) & mask;
  }
}

}  // namespace sim
