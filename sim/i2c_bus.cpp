#include "sim/i2c_bus.h"

#include "sim/board.h"

namespace sim {

Nanos I2cBus::time_at_clock(size_t bytes_after_address) const {
  uint64_t bits = 9 * (1 + bytes_after_address) + 2;  // address and data, start and stop
  return (bits * kNsPerSecond + clock_hz_ - 1) / clock_hz_;
}

bool I2cBus::write(uint8_t addr, const uint8_t* data, size_t n) {
  I2cDevice* dev = devices_[addr];
  bool ack = dev && dev->acknowledges();
  // The trace is in time order: the transaction is recorded where it starts, and
  // the device acts on it once its stop has gone by.
  board_.trace().i2c(board_.now(), addr, data, ack ? n : 0, nullptr, 0, ack);
  if (VcdWriter* v = board_.vcd()) {
    // The device acknowledges every byte it is written.
    v->i2c(board_.now(), clock_hz_, static_cast<uint8_t>(addr << 1), ack, data, n, false);
  }
  // Without an acknowledge the controller stops after the address byte.
  board_.spend(transaction_time(ack ? n : 0));
  if (ack) dev->on_write(data, n);
  return ack;
}

size_t I2cBus::read(uint8_t addr, uint8_t* out, size_t n) {
  I2cDevice* dev = devices_[addr];
  bool ack = dev && dev->acknowledges();
  size_t got = 0;
  if (ack) {
    got = dev->on_read(out, n);
    // What the device does not drive reads as the pulled-up bus.
    for (size_t i = got; i < n; ++i) out[i] = 0xFF;
    got = n;
  }
  board_.trace().i2c(board_.now(), addr, nullptr, 0, out, got, ack);
  if (VcdWriter* v = board_.vcd()) {
    // The controller acknowledges each byte but the last.
    v->i2c(board_.now(), clock_hz_, static_cast<uint8_t>(addr << 1 | 1), ack, out, got, true);
  }
  board_.spend(transaction_time(ack ? n : 0));
  return got;
}

}  // namespace sim
