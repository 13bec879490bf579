// The RP2040's own temperature, smoothed: each call closes a tenth of the gap.
#pragma once
#include <Arduino.h>

namespace picoTemp {

inline float Temp = 0.0;      // the last raw reading, degrees Celsius
inline float tempNow = 25.0;  // smoothed
inline float previous = 0.0;  // tempNow at the end of the previous call

inline String get() {
  Temp = analogReadTemp(3.3);
  float d = Temp - previous;
  tempNow = static_cast<float>(static_cast<double>(tempNow) + 0.1 * static_cast<double>(d));
  previous = tempNow;
  return String(tempNow, 0);
}

}  // namespace picoTemp
