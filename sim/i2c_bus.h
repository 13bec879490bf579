// I2C0: devices by 7-bit address, transactions with their bus time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <array>

#include "sim/time.h"

namespace sim {

class Board;

class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  // Whether the device answers its address right now (absent or unpowered: no).
  virtual bool acknowledges() const = 0;
  // A write transaction's bytes after the address, ended by a stop.
  virtual void on_write(const uint8_t* data, size_t n) = 0;
  // A read transaction of n bytes; returns how many the device supplied.
  virtual size_t on_read(uint8_t* out, size_t n) = 0;
};

class I2cBus {
 public:
  explicit I2cBus(Board& board) : board_(board) {}

  void attach(uint8_t addr, I2cDevice* dev) { devices_[addr] = dev; }
  void set_clock(uint32_t hz) {
    clock_hz_ = hz ? hz : 100000;
    timed_bytes_ = kNoneTimed;
  }
  uint32_t clock() const { return clock_hz_; }

  // Each costs its bus time: a start, nine bit times per byte with the address
  // byte, and a stop. Returns whether the address was acknowledged.
  bool write(uint8_t addr, const uint8_t* data, size_t n);
  // Returns the number of bytes read (0 when the address is not acknowledged).
  size_t read(uint8_t addr, uint8_t* out, size_t n);

  Nanos transaction_time(size_t bytes_after_address) const {
    // A push is dozens of transactions of the same length: the last one's time is kept.
    if (bytes_after_address != timed_bytes_) {
      timed_bytes_ = bytes_after_address;
      timed_ns_ = time_at_clock(bytes_after_address);
    }
    return timed_ns_;
  }
  void power_on() { set_clock(100000); }

 private:
  Nanos time_at_clock(size_t bytes_after_address) const;

  static constexpr size_t kNoneTimed = ~size_t{0};
  Board& board_;
  std::array<I2cDevice*, 256> devices_{};  // by address; null: nobody answers
  uint32_t clock_hz_ = 100000;
  mutable size_t timed_bytes_ = kNoneTimed;
  mutable Nanos timed_ns_ = 0;
};

}  // namespace sim
