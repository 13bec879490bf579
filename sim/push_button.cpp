#include "sim/push_button.h"

#include <algorithm>

#include "sim/board.h"
#include "sim/device_parsers.h"
#include "sim/hardware_map.h"

namespace sim {

bool parse_button_action(Action& a, std::string* err) {
  Nanos d = 0;
  bool press = (a.verb == "tap" && a.args.empty()) ||
               (a.verb == "hold" && a.args.size() == 1 && parse_duration(a.args[0], &d) && d > 0);
  if (press && !a.timed) {
    *err = "`button " + a.verb + "` needs a time, such as `6s button " + a.verb +
           (a.verb == "hold" ? " 1500ms`" : "`");
    return false;
  }
  if (press) {
    if (a.verb == "hold") a.durations.push_back(d);
    return true;
  }
  if (a.verb == "bounce" && a.args.size() == 1 && parse_duration(a.args[0], &d)) {
    a.durations.push_back(d);
    return true;
  }
  *err = expected(a, "`button tap`, `button hold DURATION` (such as 1500ms) or `button bounce DURATION`");
  return false;
}

PushButton::PushButton(Board& board) : Device(board), contact_(board, pins::kButton) {}

void PushButton::press_for(Nanos hold) {
  Nanos start = std::max(board_.now(), busy_until_);
  Nanos end = start + hold;
  contact_.change_at(start, true);
  contact_.change_at(end, false);
  busy_until_ = end + contact_.bounce() + kMinUpTime;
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
  contact_.power_on();
}

}  // namespace sim
