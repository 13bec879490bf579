/*
 * Parses `button` lines and plays presses onto the contact as pairs of timed changes. Presses
 * queue up through busy_until_, so lines close together do not overlap.
 */
#include "sim/push_button.h"

#include <algorithm>

#include "sim/board.h"
#include "sim/hardware_map.h"

namespace sim {

std::optional<ButtonAction> parse_button_action(const DeviceLine& l, std::string* err) {
  Nanos d = 0;
  std::optional<ButtonAction> press;
  if (l.verb == "tap" && l.args.empty()) press = ButtonTap{};
  if (l.verb == "hold" && l.args.size() == 1 && parse_duration(l.args[0], &d) && d > 0) press = ButtonHold{d};
  // Only presses need a time; `bounce` is a setting, is handled below, and may be 0.
  if (press && !l.timed) {
    *err = "`button " + l.verb + "` needs a time, such as `6s button " + l.verb +
           (l.verb == "hold" ? " 1500ms`" : "`");
    return std::nullopt;
  }
  if (press) return press;
  if (l.verb == "bounce" && l.args.size() == 1 && parse_duration(l.args[0], &d)) return ButtonBounce{d};
  *err = expected(l, "`button tap`, `button hold DURATION` (such as 1500ms) or `button bounce DURATION`");
  return std::nullopt;
}

PushButton::PushButton(Board& board) : Device(board), contact_(board, pins::kButton) {}

void PushButton::press_for(Nanos hold) {
  // A press asked for while an earlier one is still running starts when that one is over.
  Nanos start = std::max(board_.now(), busy_until_);
  Nanos end = start + hold;
  contact_.change_at(start, true);
  contact_.change_at(end, false);
  // The next press waits for the release to finish bouncing and for a minimum time up, so that the
  // two stay separate presses.
  busy_until_ = end + contact_.bounce() + kMinUpTime;
}

void PushButton::apply(const ButtonAction& a) {
  std::visit(Overloaded{
                 [&](const ButtonTap&) { press_for(kTapTime); },
                 [&](const ButtonHold& h) { press_for(h.hold); },
                 [&](const ButtonBounce& b) { set_bounce(b.bounce); },
             },
             a);
}

void PushButton::power_on() {
  // The contact is physical: it stays as it is when the power comes back.
  contact_.power_on();
}

}  // namespace sim
