// The push button on GPIO8: a contact to ground, pulled up on the chip, so the
// pin reads low while the button is held.
#pragma once
#include <optional>
#include <string>
#include <variant>

#include "sim/contact.h"
#include "sim/device.h"
#include "sim/scenario.h"
#include "sim/time.h"

namespace sim {

struct ButtonTap {};
struct ButtonHold {
  Nanos hold;
};
struct ButtonBounce {
  Nanos bounce;
};
using ButtonAction = std::variant<ButtonTap, ButtonHold, ButtonBounce>;

std::optional<ButtonAction> parse_button_action(const DeviceLine& l, std::string* err);

class PushButton : public Device {
 public:
  static constexpr Nanos kTapTime = 200 * kNsPerMs;
  // A finger lets the button come up for at least this long between two presses.
  static constexpr Nanos kMinUpTime = 50 * kNsPerMs;

  explicit PushButton(Board& board);

  bool pressed() const { return contact_.closed(); }
  // Presses now, or once the press before it is over and the button has been up
  // for kMinUpTime, and releases `hold` later.
  void press_for(Nanos hold);
  void set_bounce(Nanos b) { contact_.set_bounce(b); }
  void apply(const ButtonAction& a);
  void power_on() override;

 private:
  Contact contact_;
  Nanos busy_until_ = 0;  // when the button may be pressed again
};

}  // namespace sim
