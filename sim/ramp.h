// A level that a scenario holds or ramps: linear from one value to another over
// a time, then held. Used by the analogue sources of the board (loop voltage,
// die temperature).
#pragma once
#include <string>

#include "sim/scenario.h"
#include "sim/time.h"

namespace sim {

class Ramp {
 public:
  // Holds `value` from now on.
  void hold(double value) {
    from_ = to_ = value;
    start_ = end_ = 0;
  }
  // From `from` at `start` in a straight line to `to` at `start + duration`.
  void ramp(double from, double to, Nanos start, Nanos duration) {
    from_ = from;
    to_ = to;
    start_ = start;
    end_ = start + duration;
  }
  double at(Nanos t) const {
    if (t >= end_) return to_;
    if (t <= start_) return from_;
    double f = static_cast<double>(t - start_) / static_cast<double>(end_ - start_);
    return from_ + (to_ - from_) * f;
  }

 private:
  double from_ = 0, to_ = 0;
  Nanos start_ = 0, end_ = 0;
};

// What a scenario line may say about such a level.
struct LevelWords {
  const char* quantity;  // "the loop voltage"
  const char* unit;      // "V"
  double min, max;
  const char* usage;  // every form the device takes, for the error text
};

// Parses `DEVICE VALUE` or `DEVICE ramp VALUE over DURATION`: the value goes to
// a.reals, the duration (ramps only) to a.durations. False with *err (naming the
// line's words and what was expected) otherwise.
bool parse_level_words(Action& a, const LevelWords& w, std::string* err);

}  // namespace sim
