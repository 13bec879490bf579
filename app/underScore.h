// Moves the digit cursor one place left, from the hundred-millions back to the units.
#pragma once
#include <Arduino.h>
#include "OLED.h"
#include "freqSetup.h"

namespace underScore {

inline void set() {
  underscorePosition++;
  if (underscorePosition > 8) underscorePosition = 0;
  OLED::underScore(underscorePosition);
}

}  // namespace underScore
