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
  // `count` write transactions in a row, each `control` and then the next `per`
  // bytes of `data`: on_write for each, unless the device knows a quicker way
  // to the same state. Nothing else happens between them.
  virtual void on_writes(uint8_t control, const uint8_t* data, size_t per, size_t count);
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
  // Up to `count` write transactions to `addr`, each `control` and the next
  // `per` bytes of `data` (at most kMaxWrite), each after `before_each` of the
  // caller's own costs: as many as end before anything but a tick of millis()
  // can happen go at once, while no trace or VCD records transactions. The
  // clock moves by their whole time and the device takes them in one call,
  // which leaves what write() one by one would: nothing could act or look in
  // between. Returns how many went (0: make the next one the usual way), and
  // in *ack whether they were acknowledged.
  size_t write_quietly(uint8_t addr, uint8_t control, const uint8_t* data, size_t per, size_t count,
                       Nanos before_each, bool* ack);
  static constexpr size_t kMaxWrite = 255;
  // For comparing the two ways: write_quietly() sends none, and how many it has sent.
  void keep_to_one_by_one(bool on) { one_by_one_ = on; }
  uint64_t written_at_once() const { return written_at_once_; }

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
  bool one_by_one_ = false;
  uint64_t written_at_once_ = 0;
};

}  // namespace sim
