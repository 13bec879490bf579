// The fatal stop: the error screen if asked, then red blinking for ever at a
// half-period that names the fault (100 display, 200 receiver silent, 300 empty
// line, 500 receiver not configured).
#pragma once
#include <Arduino.h>
#include "setLED.h"

namespace OLED {
void error();
}

namespace show {

[[noreturn]] inline void error(int speed, bool graphic) {
  if (graphic) OLED::error();
  for (;;) {
    setLED::set("red");
    delay(speed);
    setLED::clear();
    delay(speed);
  }
}

}  // namespace show
