// The loop control voltage on GPIO26, smoothed, and the lock padlock: a voltage
// that keeps moving by more than 80 counts means the loop is not settled.
#pragma once
#include <Arduino.h>
#include "OLED.h"

namespace VcVoltage {

inline float Vc = 500.0;      // smoothed, in ADC counts
inline float previous = 0.0;  // Vc at the end of the previous call
inline float actual = 0.0;    // Vc in volts
inline int32_t y = 0;         // out-of-band calls since the crossed padlock was drawn
inline int32_t z = 0;         // in-band calls since the plain padlock was drawn

inline String volts() {
  int r = analogRead(26);
  float d = static_cast<float>(r) - previous;
  float before = previous;
  Vc = static_cast<float>(static_cast<double>(Vc) + 0.3 * static_cast<double>(d));
  if (Vc > before + 80.0f || Vc < before - 80.0f) {
    y++;
  } else {
    z++;
  }
  if (y > 1) {
    OLED::showLock(true);
    y = 0;
  } else if (z > 1) {
    OLED::showLock(false);
    z = 0;
  }
  previous = Vc;
  actual = static_cast<float>(static_cast<double>(Vc) * 0.001221);  // volts per count
  return String(actual, 1);
}

}  // namespace VcVoltage
