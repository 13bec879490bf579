// EEPROM emulated in the last 4 KB sector of the flash: a RAM copy that commit()
// writes back.
#pragma once
#include <stddef.h>
#include <stdint.h>

class EEPROMClass {
 public:
  void begin(size_t size);
  uint8_t read(int address);
  void write(int address, uint8_t value);
  bool commit();
  bool end();
  uint16_t length() const { return static_cast<uint16_t>(size_); }

 private:
  static const size_t kMaxSize = 4096;
  uint8_t data_[kMaxSize] = {};
  size_t size_ = 0;
  bool dirty_ = false;
};

extern EEPROMClass EEPROM;
