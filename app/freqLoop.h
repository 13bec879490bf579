// One pass of the frequency editor: a knob step changes the digit under the
// cursor, and the synthesiser follows at once.
#pragma once
#include <Arduino.h>
#include <RotaryEncoder.h>
#include "OLED.h"
#include "freqSetup.h"
#include "freqToString.h"
#include "runSi5351.h"
#include "setLED.h"

extern RotaryEncoder encoder;

inline Si5351 si5351;

namespace freqLoop {

inline const int32_t multiply[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
inline int32_t pos = 0;     // the encoder count last acted on
inline int32_t rotate = 0;  // the sign of the last step

inline void now(uint32_t& frequency) {
  using underScore::underscorePosition;
  encoder.tick();
  int32_t p = static_cast<int32_t>(encoder.getPosition());
  if (p == pos) return;
  // The encoder is wired so that its count falls as the knob turns clockwise.
  int32_t step = encoder.getDirection() == RotaryEncoder::Direction::CLOCKWISE ? -1 : 1;
  rotate = step;
  uint32_t place = static_cast<uint32_t>(multiply[underscorePosition]);
  if (frequency == 0 && step == -1) {
    // stays 0
  } else if (step == -1 && place > frequency) {
    frequency = 0;  // a step down past 0 stops there rather than wrapping to the top
  } else {
    frequency = frequency + step * multiply[underscorePosition];
    if (frequency > 160000000) {
      setLED::set("red");
      OLED::wrong(true);
      setLED::set("green");
      frequency = 160000000;
    }
  }
  OLED::show(frequency, true);
  if (frequency != 0) si5351.setOutput(frequency);
  int n = freqToString::howLong(frequency);
  if (underscorePosition == n) {
    underscorePosition = n - 1;
    OLED::underScore(n - 1);
  }
  if (underscorePosition > n) {
    underscorePosition = n - 1;
    OLED::underScore(n - 1);
  }
  OLED::show(frequency, true);
  pos = p;
}

}  // namespace freqLoop
