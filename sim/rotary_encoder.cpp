#include "sim/rotary_encoder.h"

#include "sim/board.h"
#include "sim/device_parsers.h"
#include "sim/hardware_map.h"

namespace sim {

bool parse_knob_action(Action& a, std::string* err) {
  *err = expected(a, "a knob action (the knob is not modelled yet)");
  return false;
}

void RotaryEncoderKnob::apply(const Action&) {}

void RotaryEncoderKnob::power_on() {
  // At rest in a detent both contacts are open.
  board_.gpio().drive_external(pins::kEncoderA, -1);
  board_.gpio().drive_external(pins::kEncoderB, -1);
}

}  // namespace sim
