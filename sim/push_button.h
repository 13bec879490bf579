// The push button on GPIO8: a contact to ground, pulled up on the chip.
#pragma once
#include "sim/device.h"
#include "sim/time.h"

namespace sim {

class PushButton : public Device {
 public:
  static constexpr Nanos kTapTime = 200 * kNsPerMs;

  explicit PushButton(Board& board) : Device(board) {}

  bool pressed() const { return pressed_; }
  // Presses now (or after the press before it has ended) and releases `hold` later.
  void press_for(Nanos hold);
  void set_bounce(Nanos b) { bounce_ = b; }
  void apply(const Action& a) override;
  void power_on() override;

 private:
  void set_contact(bool closed);

  bool pressed_ = false;
  Nanos busy_until_ = 0;
  Nanos bounce_ = 0;
};

}  // namespace sim
