// A bar on standard error while a long run goes on.
#pragma once
#include <chrono>
#include <cstdint>

#include "sim/time.h"

namespace skyref {

class ProgressBar {
 public:
  ProgressBar(bool enabled, sim::Nanos end) : enabled_(enabled), end_ms_(end / sim::kNsPerMs) {}
  ~ProgressBar() { clear(); }
  void show(uint64_t at_ms);
  void clear();

 private:
  bool enabled_;
  uint64_t end_ms_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace skyref
