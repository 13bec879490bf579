// How fast the live board really goes: virtual time against the wall clock over
// the last few seconds, from the times of the events it traces.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace skyref {

class SpeedMeter {
 public:
  using Clock = std::chrono::steady_clock;
  // The board's time (from its latest event) as seen at `wall`.
  void see(Clock::time_point wall, uint64_t virtual_us);
  // Virtual seconds per wall second over the window; < 0 while too little is known.
  double reached() const;
  // The header's words: "speed 10000x, reached 3210x" (the speed asked, then the one reached).
  static std::string words(double asked, double reached);

 private:
  struct Sample {
    Clock::time_point wall;
    uint64_t virtual_us;
  };
  std::deque<Sample> samples_;
};

}  // namespace skyref
