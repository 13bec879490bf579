// Waits for the receiver's ACK-ACK of one UBX message.
#pragma once
#include <Arduino.h>

namespace getUBX_ACK {

// True when B5 62 05 01 02 00 class id CK_A CK_B came, in order, within 1000 ms.
// Other bytes in between (NMEA text, other frames) are skipped; a byte that does
// not match is dropped without starting the match again.
inline bool get_ACK(const uint8_t* MSG) {
  uint32_t t0 = millis();
  uint8_t ack[10] = {0xB5, 0x62, 0x05, 0x01, 0x02, 0x00, MSG[2], MSG[3], 0, 0};
  for (int i = 2; i < 8; i++) {
    ack[8] = ack[8] + ack[i];
    ack[9] = ack[9] + ack[8];
  }
  int index = 0;
  for (;;) {
    if (millis() - t0 > 1000) return false;  // exactly 1000 ms still waits
    if (Serial1.available() == 0) continue;
    uint8_t b = Serial1.read();
    if (b == ack[index]) {
      index++;
      if (index == 10) return true;
    }
  }
}

}  // namespace getUBX_ACK
