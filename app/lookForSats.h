// The satellite search: reads line after line on its own screen until more than
// two satellites are in use; after about two minutes of searching it says so for
// 4 s and starts over.
#pragma once
#include <Arduino.h>
#include "OLED.h"
#include "getGPSData.h"

extern int satNumber;

namespace lookForSats {

inline void search() {
  String Time;  // the search's own: the monitor's time is not touched
  int x = 0;
  OLED::search();
  OLED::waitingClear();
  for (;;) {
    OLED::waiting(x / 2);
    getGPSData::sats(satNumber, Time);
    OLED::satNumber(satNumber);
    if (satNumber > 2) {
      delay(1500);
      return;
    }
    if (x == 123) {
      OLED::noGPS();
      delay(4000);
      x = 0;
      OLED::search();
      OLED::waitingClear();
    }
    x++;
  }
}

}  // namespace lookForSats
