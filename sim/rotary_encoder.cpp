/*
 * Parses `knob` lines and plays them as timed changes of two contacts. parse_knob_action() yields
 * a KnobTurn or a KnobBounce, and apply() hands it to turn() or set_bounce(). turn() asks for the
 * whole rotation at once through step(), which moves phase_ on at the call, not at the time of the
 * contact change. The parser checks the spacing that turn() relies on, so a direct caller must
 * keep to it.
 */
#include "sim/rotary_encoder.h"

#include <algorithm>

#include "sim/board.h"
#include "sim/hardware_map.h"

namespace sim {

namespace {
const char kKnobUsage[] =
    "`knob cw N` or `knob ccw N` (N detents, optionally `every DURATION` between detents "
    "and `transitions DURATION` between the four transitions of one), or `knob bounce DURATION`";
}

std::optional<KnobAction> parse_knob_action(const DeviceLine& a, std::string* err) {
  if (a.verb == "bounce") {
    Nanos d;
    if (a.args.size() == 1 && parse_duration(a.args[0], &d)) {
      return KnobBounce{d};
    }
    *err = expected(a, "`knob bounce DURATION`, such as `knob bounce 2ms` (0ms: clean contacts)");
    return std::nullopt;
  }
  if (a.verb != "cw" && a.verb != "ccw") {
    *err = expected(a, kKnobUsage);
    return std::nullopt;
  }
  // A bounce setting was accepted above without a time; a turn is not.
  if (!a.timed) {
    *err = "`knob " + a.verb + "` needs a time, such as `8s knob " + a.verb + " 3`";
    return std::nullopt;
  }
  int64_t n;
  if (a.args.empty() || !parse_int(a.args[0], &n) || n < 1 || n > RotaryEncoderKnob::kMaxDetents) {
    *err = expected(a, "the number of detents after `knob " + a.verb + "`, 1 to " +
                           std::to_string(RotaryEncoderKnob::kMaxDetents) + ", such as `knob " +
                           a.verb + " 3`");
    return std::nullopt;
  }
  Nanos every = RotaryEncoderKnob::kDetentTime, transition = 0;
  bool have_every = false, have_transition = false;
  // The options are pairs of key and duration, in either order; a key without its duration is
  // refused.
  for (size_t i = 1; i < a.args.size(); i += 2) {
    const std::string& key = a.args[i];
    bool is_every = key == "every", is_transition = key == "transitions";
    Nanos d;
    if ((!is_every && !is_transition) || i + 1 >= a.args.size() ||
        !parse_duration(a.args[i + 1], &d) || d == 0 || (is_every ? have_every : have_transition)) {
      *err = expected(a, "`knob " + a.verb + " N`, then optionally `every DURATION` and "
                         "`transitions DURATION` (each once, not 0), such as `knob " + a.verb +
                         " 10 every 20ms`");
      return std::nullopt;
    }
    (is_every ? every : transition) = d;
    (is_every ? have_every : have_transition) = true;
  }
  // A knob spun faster than the default spacing allows spins evenly.
  if (!have_transition) transition = std::min(RotaryEncoderKnob::kTransitionTime, every / 4);
  // With `every 20ms`, transitions of 6ms fit (18 < 20) and 7ms do not (21). The default is 0 only
  // when `every` is under 4 ns.
  if (transition == 0 || 3 * transition >= every) {
    *err = expected(a, "a detent's four transitions to fit before the next detent: "
                       "3 x `transitions` must be less than `every`");
    return std::nullopt;
  }
  return KnobTurn{a.verb == "cw", n, every, transition};
}

RotaryEncoderKnob::RotaryEncoderKnob(Board& board)
    : Device(board), a_(board, pins::kEncoderA), b_(board, pins::kEncoderB) {}

void RotaryEncoderKnob::set_bounce(Nanos b) {
  a_.set_bounce(b);
  b_.set_bounce(b);
}

// One transition from phase_ in the direction asked. Clockwise the contacts go
// (A, B) open/open -> closed/open -> closed/closed -> open/closed -> open/open.
void RotaryEncoderKnob::step(bool clockwise, Nanos t) {
  // Adding 3 modulo 4 steps back by one without going negative: 0 anticlockwise becomes 3, where B
  // alone is closed.
  int from = phase_, to = (phase_ + (clockwise ? 1 : 3)) % 4;
  auto a_closed = [](int p) { return p == 1 || p == 2; };
  auto b_closed = [](int p) { return p == 2 || p == 3; };
  // Neighbouring phases differ in one contact, so just one of these two lines acts on a step.
  if (a_closed(from) != a_closed(to)) a_.change_at(t, a_closed(to));
  if (b_closed(from) != b_closed(to)) b_.change_at(t, b_closed(to));
  phase_ = to;
}

void RotaryEncoderKnob::turn(bool clockwise, int64_t detents, Nanos every, Nanos transition) {
  Nanos start = std::max(board_.now(), busy_until_);
  for (int64_t d = 0; d < detents; ++d) {
    // Three detents asked for at 8s, 150ms apart with 1ms transitions, start at 8.000, 8.150 and
    // 8.300s. The last transition is at 8.303s, but busy_until_ becomes 8.450s, so a turn queued
    // behind keeps the spacing.
    for (int j = 0; j < 4; ++j) step(clockwise, start + static_cast<Nanos>(d) * every + j * transition);
  }
  busy_until_ = start + static_cast<Nanos>(detents) * every;
}

void RotaryEncoderKnob::apply(const KnobAction& a) {
  std::visit(Overloaded{
                 [&](const KnobTurn& t) { turn(t.clockwise, t.detents, t.every, t.transition); },
                 [&](const KnobBounce& b) { set_bounce(b.bounce); },
             },
             a);
}

void RotaryEncoderKnob::power_on() {
  // The contacts are physical: they are as the knob was left.
  a_.power_on();
  // phase_ is not reset: step() works out the next changes from it.
  b_.power_on();
}

}  // namespace sim
