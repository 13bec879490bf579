// The saved output frequency: EEPROM bytes 0..3, little-endian hertz.
#pragma once
#include <Arduino.h>
#include <EEPROM.h>

namespace EEPROMFrequency {

inline union {
  uint32_t frequency;
  uint8_t bytes[4];  // little-endian on the RP2040: bytes[0] is the lowest
} intToByte;

inline int32_t value = 0;  // the result of the last read

// 0 means no frequency: a record never written (all 0xFF) or a saved 0. A value
// the program never saves (outside 8 kHz..160 MHz) reads as 0 too, rather than
// driving the synthesiser out of its range at the next start.
inline int32_t read() {
  uint8_t b[4];
  int erased = 0, zero = 0;
  for (int address = 0; address < 4; address++) {
    b[address] = EEPROM.read(address);
    if (b[address] == 0xFF) erased++;
    if (b[address] == 0x00) zero++;
  }
  uint32_t f = (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
  if (erased == 4 || zero == 4 || f < 8000 || f > 160000000) f = 0;
  value = static_cast<int32_t>(f);
  return value;
}

inline void save(int32_t frequency) {
  intToByte.frequency = static_cast<uint32_t>(frequency);
  for (int address = 0; address < 4; address++) EEPROM.write(address, intToByte.bytes[address]);
  EEPROM.commit();
}

}  // namespace EEPROMFrequency
