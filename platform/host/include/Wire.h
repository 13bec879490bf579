// Wire: I2C0 on GPIO4 (SDA) and GPIO5 (SCL).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "Stream.h"

class TwoWire : public Stream {
 public:
  TwoWire(int sda, int scl) : sda_(sda), scl_(scl) {}
  void setClock(uint32_t hz);
  void begin();
  void end();
  void beginTransmission(uint8_t address);
  void beginTransmission(int address) { beginTransmission(static_cast<uint8_t>(address)); }
  // 0 ok, 2 a probe without data not acknowledged, 4 any other failure, 5 time-out.
  uint8_t endTransmission(bool stopBit);
  uint8_t endTransmission() { return endTransmission(true); }
  size_t requestFrom(uint8_t address, size_t quantity, bool stopBit);
  size_t requestFrom(uint8_t address, size_t quantity) { return requestFrom(address, quantity, true); }

  size_t write(uint8_t data) override;
  size_t write(const uint8_t* data, size_t quantity) override;
  using Print::write;
  size_t write(int n) { return write(static_cast<uint8_t>(n)); }
  size_t write(unsigned int n) { return write(static_cast<uint8_t>(n)); }
  size_t write(long n) { return write(static_cast<uint8_t>(n)); }
  size_t write(unsigned long n) { return write(static_cast<uint8_t>(n)); }
  int available() override;
  int read() override;
  int peek() override;
  void flush() override {}

 private:
  // The display kit's transaction in one call: beginTransmission(address), the
  // control byte, n bytes of data and endTransmission(), at the same costs and
  // with the same result and state as those calls one by one.
  friend class Adafruit_SSD1306;
  uint8_t transmit(uint8_t address, uint8_t control, const uint8_t* data, size_t n);
  // n bytes in transactions of the control byte and `per` bytes (the last what
  // is left), as transmit() for each in turn; true when every one was
  // acknowledged. Those that end before anything but a tick of millis() can
  // happen go to the bus at once.
  bool transmitRun(uint8_t address, uint8_t control, const uint8_t* data, size_t n, size_t per);

  static const size_t kBufferSize = 256;
  int sda_, scl_;
  uint32_t clock_ = 100000;
  bool running_ = false;
  bool transmitting_ = false;
  uint8_t address_ = 0;
  uint8_t tx_[kBufferSize] = {};
  size_t tx_len_ = 0;
  uint8_t rx_[kBufferSize] = {};
  size_t rx_len_ = 0, rx_pos_ = 0;
};

extern TwoWire Wire;
