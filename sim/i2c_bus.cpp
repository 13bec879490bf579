#include "sim/i2c_bus.h"

#include <cstring>

#include "sim/board.h"

namespace sim {

void I2cDevice::on_writes(uint8_t control, const uint8_t* data, size_t per, size_t count) {
  uint8_t tx[1 + I2cBus::kMaxWrite];
  tx[0] = control;
  for (size_t i = 0; i < count; ++i, data += per) {
    memcpy(tx + 1, data, per);
    on_write(tx, 1 + per);
  }
}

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

size_t I2cBus::write_quietly(uint8_t addr, uint8_t control, const uint8_t* data, size_t per, size_t count,
                             Nanos before_each, bool* acked) {
  if (board_.trace().wants(TraceKind::kI2c) || board_.vcd() || per > kMaxWrite || one_by_one_) return 0;
  I2cDevice* dev = devices_[addr];
  const bool ack = dev && dev->acknowledges();
  const Nanos each = before_each + transaction_time(ack ? 1 + per : 0);
  // The last of them must end before the next event, the end of the power-up
  // and the pacer's next call, as each would have ended on its own.
  const Nanos bound = board_.next_happening();
  const Nanos now = board_.now();
  if (bound <= now + each) return 0;
  size_t went = static_cast<size_t>((bound - now - 1) / each);
  if (went > count) went = count;
  board_.act(went * each);
  written_at_once_ += went;
  if (ack) dev->on_writes(control, data, per, went);
  *acked = ack;
  return went;
}

}  // namespace sim
