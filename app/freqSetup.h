// Entering the frequency-setting mode: the saved value, cursor on the units.
#pragma once
#include <Arduino.h>
#include "EEPROMFrequency.h"
#include "OLED.h"

namespace underScore {
inline int32_t underscorePosition = 0;  // the digit under the cursor: 0 units .. 8
}

namespace freqSetup {

inline void now(uint32_t& frequency) {
  OLED::setup();
  frequency = static_cast<uint32_t>(EEPROMFrequency::read());
  OLED::show(frequency, true);
  underScore::underscorePosition = 0;
  OLED::underScore(0);
}

}  // namespace freqSetup
