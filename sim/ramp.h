// A level that a scenario takes over from a model's own behaviour: held at a
// value, or ramped in a straight line from where it was, then held. The
// analogue sources of the board (loop voltage, die temperature) share it, and
// their scenario lines with it.
#pragma once
#include <optional>
#include <string>
#include <variant>

#include "sim/scenario.h"
#include "sim/time.h"

namespace sim {

// `DEVICE VALUE`
struct LevelHold {
  double value;
};
// `DEVICE ramp VALUE over DURATION`
struct LevelRamp {
  double to;
  Nanos over;
};
using LevelAction = std::variant<LevelHold, LevelRamp>;

class ScenarioLevel {
 public:
  // Whether a scenario line has taken the level over; until then the model's
  // own behaviour holds.
  bool taken() const { return taken_; }
  double at(Nanos t) const {
    if (t >= end_) return to_;
    if (t <= start_) return from_;
    double f = static_cast<double>(t - start_) / static_cast<double>(end_ - start_);
    return from_ + (to_ - from_) * f;
  }

  void hold(double value) {
    taken_ = true;
    from_ = to_ = value;
    start_ = end_ = 0;
  }
  // From `from` (the level as it is at `now`) to `to` over `duration`.
  void ramp(double from, double to, Nanos now, Nanos duration) {
    taken_ = true;
    from_ = from;
    to_ = to;
    start_ = now;
    end_ = now + duration;
  }
  void apply(const LevelAction& a, double level_now, Nanos now) {
    std::visit(Overloaded{
                   [&](const LevelHold& h) { hold(h.value); },
                   [&](const LevelRamp& r) { ramp(level_now, r.to, now, r.over); },
               },
               a);
  }

 private:
  bool taken_ = false;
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

// Parses `DEVICE VALUE` or `DEVICE ramp VALUE over DURATION`; otherwise says,
// naming the line's words, what was expected.
std::optional<LevelAction> parse_level_words(const DeviceLine& l, const LevelWords& w, std::string* err);

}  // namespace sim
