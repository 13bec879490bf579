// Delays added to bytes on their way between a real port and the simulated
// wire, kept to report their median and worst (the real-port benchmark reads
// the lines). At most about four million are kept: a run of hours measures no
// better with more.
#pragma once
#include <algorithm>
#include <cstdio>
#include <vector>

#include "sim/time.h"

namespace launcher {

class LatencyLog {
 public:
  void add(sim::Nanos delay) {  // a byte early is a delay of 0: the caller says so
    if (delays_.size() < kMost) delays_.push_back(delay);
  }
  // "PREFIX latency WHAT: N bytes, median X ms, worst Y ms" on standard error.
  void report(const char* prefix, const char* what) const {
    if (delays_.empty()) {
      fprintf(stderr, "%s latency %s: no bytes\n", prefix, what);
      return;
    }
    std::vector<sim::Nanos> v = delays_;
    std::sort(v.begin(), v.end());
    fprintf(stderr, "%s latency %s: %zu bytes, median %.3f ms, worst %.3f ms\n", prefix, what, v.size(),
            static_cast<double>(v[v.size() / 2]) / 1e6, static_cast<double>(v.back()) / 1e6);
  }

 private:
  static constexpr size_t kMost = size_t{1} << 22;
  std::vector<sim::Nanos> delays_;
};

}  // namespace launcher
