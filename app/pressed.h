// The push button: 0 not pressed, 1 short press, 2 long press (held more than
// 1000 ms after the 50 ms debounce). Returns only once the button is released.
#pragma once
#include <Arduino.h>

namespace pressed {

inline const int32_t button = 8;

inline int low() {
  if (digitalRead(button) != LOW) return 0;
  delay(50);
  uint32_t t0 = millis();
  while (digitalRead(button) == LOW) {
  }
  uint32_t d = millis() - t0;
  return d <= 1000 ? 1 : 2;
}

}  // namespace pressed
