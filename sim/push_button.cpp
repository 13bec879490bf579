#include "sim/push_button.h"

#include <algorithm>

#include "sim/board.h"
#include "sim/device_parsers.h"
#include "sim/hardware_map.h"

namespace sim {

bool parse_button_action(Action& a, std::string* err) {
  Nanos d;
  if (a.verb == "tap" && a.args.empty()) return true;
  if (a.verb == "hold" && a.args.size() == 1 && parse_duration(a.args[0], &d) && d > 0) {
    a.durations.push_back(d);
    return true;
  }
  if (a.verb == "bounce" && a.args.size() == 1 && parse_duration(a.args[0], &d)) {
    a.durations.push_back(d);
    return true;
  }
  *err = expected(a, "`button tap`, `button hold DURATION` (such as 1500ms) or `button bounce DURATION`");
  return false;
}

void PushButton::set_contact(bool closed) {
  pressed_ = closed;
  board_.gpio().drive_external(pins::kButton, closed ? 0 : -1);
}

void PushButton::press_for(Nanos hold) {
  Nanos start = std::max(board_.now(), busy_until_);
  Nanos end = start + hold;
  busy_until_ = end;
  // A bouncing contact chatters for `bounce` after it closes and after it opens:
  // a few short opens and closes, then it settles.
  Nanos bounce = bounce_;
  board_.schedule(start, [this, bounce] {
    set_contact(true);
    for (Nanos t = bounce / 4; bounce && t < bounce; t += bounce / 4) {
      bool open = ((t / (bounce / 4)) & 1) != 0;
      board_.schedule(board_.now() + t, [this, open] { set_contact(!open); });
    }
  });
  board_.schedule(end, [this, bounce] {
    set_contact(false);
    for (Nanos t = bounce / 4; bounce && t < bounce; t += bounce / 4) {
      bool closed = ((t / (bounce / 4)) & 1) != 0;
      board_.schedule(board_.now() + t, [this, closed] { set_contact(closed); });
    }
  });
}

void PushButton::apply(const Action& a) {
  if (a.verb == "tap") {
    press_for(kTapTime);
  } else if (a.verb == "hold") {
    press_for(a.durations.at(0));
  } else if (a.verb == "bounce") {
    set_bounce(a.durations.at(0));
  }
}

void PushButton::power_on() {
  // The contact is physical: it stays as it is when the power comes back.
  board_.gpio().drive_external(pins::kButton, pressed_ ? 0 : -1);
}

}  // namespace sim
