// Virtual time of the simulated board.
#pragma once
#include <cstdint>
#include <limits>

namespace sim {

// One clock drives the whole board. It counts nanoseconds so that costs below a
// microsecond (a pin read on a 133 MHz core) can be charged; the trace reports
// microseconds.
using Nanos = uint64_t;

constexpr Nanos kNsPerUs = 1000;
constexpr Nanos kNsPerMs = 1000 * kNsPerUs;
constexpr Nanos kNsPerSecond = 1000 * kNsPerMs;
constexpr Nanos kForever = std::numeric_limits<Nanos>::max();

constexpr Nanos us(uint64_t n) { return n * kNsPerUs; }
constexpr Nanos ms(uint64_t n) { return n * kNsPerMs; }
constexpr Nanos seconds(uint64_t n) { return n * kNsPerSecond; }

}  // namespace sim
