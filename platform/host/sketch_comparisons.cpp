// The sketch is compiled with -fsanitize-coverage=trace-cmp: the compiler calls
// these for every comparison in its code. While the board watches a pass of a
// waiting loop they go to its log (sim/pass_log.h), so that the board can tell
// how long the sketch's decisions stay as they are; otherwise they cost a test.
// Not part of the fuzz build, whose fuzzer has its own.
#include <stdint.h>
#include <string.h>

#include "sim/pass_log.h"

namespace {
// Set before main(): the board logs passes only where someone writes into them.
const bool reporting = (sim::g_sketch_reports_comparisons = true);

inline void compared(uint8_t bytes, uint64_t a, uint64_t b) {
  if (sim::PassLog* log = sim::g_pass_log) log->add(bytes, a, b);
}
template <typename T>
inline uint64_t bits_of(T v) {
  uint64_t u = 0;
  memcpy(&u, &v, sizeof v);
  return u;
}
}  // namespace

extern "C" {
void __sanitizer_cov_trace_cmp1(uint8_t a, uint8_t b) { compared(1, a, b); }
void __sanitizer_cov_trace_cmp2(uint16_t a, uint16_t b) { compared(2, a, b); }
void __sanitizer_cov_trace_cmp4(uint32_t a, uint32_t b) { compared(4, a, b); }
void __sanitizer_cov_trace_cmp8(uint64_t a, uint64_t b) { compared(8, a, b); }
void __sanitizer_cov_trace_const_cmp1(uint8_t a, uint8_t b) { compared(1, a, b); }
void __sanitizer_cov_trace_const_cmp2(uint16_t a, uint16_t b) { compared(2, a, b); }
void __sanitizer_cov_trace_const_cmp4(uint32_t a, uint32_t b) { compared(4, a, b); }
void __sanitizer_cov_trace_const_cmp8(uint64_t a, uint64_t b) { compared(8, a, b); }
void __sanitizer_cov_trace_cmpf(float a, float b) { compared(sim::PassLog::kExact, bits_of(a), bits_of(b)); }
void __sanitizer_cov_trace_cmpd(double a, double b) { compared(sim::PassLog::kExact, bits_of(a), bits_of(b)); }
void __sanitizer_cov_trace_switch(uint64_t value, uint64_t* cases) {
  compared(sim::PassLog::kExact, value, reinterpret_cast<uintptr_t>(cases));
}
}
