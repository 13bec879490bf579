// The rotary encoder: two quadrature contacts to ground, A on GPIO7 and B on
// GPIO6, pulled up on the chip. A detent is four transitions; at rest in a
// detent both contacts are open.
//
// Turning clockwise, A closes first, then B, then A opens, then B: the encoder
// kit reads the states 3, 2, 0, 1, 3 (A | B << 1), so its count falls, and the
// firmware takes that as a step up: clockwise raises the frequency, as on any
// knob.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "sim/contact.h"
#include "sim/device.h"
#include "sim/scenario.h"
#include "sim/time.h"

namespace sim {

// `knob cw|ccw N [every D] [transitions D]`
struct KnobTurn {
  bool clockwise;
  int64_t detents;
  Nanos every;       // from one detent to the next
  Nanos transition;  // between the four transitions of a detent
};
struct KnobBounce {
  Nanos bounce;
};
using KnobAction = std::variant<KnobTurn, KnobBounce>;

std::optional<KnobAction> parse_knob_action(const DeviceLine& l, std::string* err);

class RotaryEncoderKnob : public Device {
 public:
  static constexpr Nanos kTransitionTime = kNsPerMs;   // between the transitions of a detent
  static constexpr Nanos kDetentTime = 150 * kNsPerMs;  // from one detent to the next: a pace the editor follows
  static constexpr int64_t kMaxDetents = 100000;

  explicit RotaryEncoderKnob(Board& board);

  // Turns `detents` detents, the first starting now (or when the turn before it
  // has ended), one every `every`, with `transition` between the four
  // transitions of each. Needs 3 * transition < every.
  void turn(bool clockwise, int64_t detents, Nanos every, Nanos transition);
  void set_bounce(Nanos b);

  void apply(const KnobAction& a);
  void power_on() override;

 private:
  void step(bool clockwise, Nanos t);

  Contact a_, b_;
  // Where the transitions asked for so far leave the knob in its quadrature
  // cycle: 0 in a detent, then 1, 2, 3 clockwise.
  int phase_ = 0;
  Nanos busy_until_ = 0;  // when the turns queued so far have ended
};

}  // namespace sim
