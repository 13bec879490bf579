#include <Wire.h>

#include <string.h>

#include "sim/board.h"
#include "sim/costs.h"
#include "sim/hardware_map.h"

TwoWire Wire(sim::pins::kI2cSda, sim::pins::kI2cScl);

namespace {
sim::Board& board() { return sim::Board::get(); }
}

void TwoWire::setClock(uint32_t hz) {
  board().act(sim::cost::kWireCall);
  clock_ = hz;
  board().i2c().set_clock(hz);
}

void TwoWire::begin() {
  sim::Board& b = board();
  b.act(sim::cost::kWireCall);
  b.gpio().set_function(sda_, sim::PinFunction::kI2c);
  b.gpio().set_function(scl_, sim::PinFunction::kI2c);
  b.i2c().set_clock(clock_);
  running_ = true;
}

void TwoWire::end() {
  board().act(sim::cost::kWireCall);
  running_ = false;
}

void TwoWire::beginTransmission(uint8_t address) {
  board().act(sim::cost::kWireCall);
  address_ = address;
  tx_len_ = 0;
  transmitting_ = true;
}

// Nothing is stored before begin() or outside a transmission.
size_t TwoWire::write(uint8_t data) {
  if (!running_ || !transmitting_ || tx_len_ >= kBufferSize) return 0;
  tx_[tx_len_++] = data;
  return 1;
}

size_t TwoWire::write(const uint8_t* data, size_t quantity) {
  if (!running_ || !transmitting_) return 0;
  // What fits in the buffer, as byte by byte would take it.
  size_t n = quantity < kBufferSize - tx_len_ ? quantity : kBufferSize - tx_len_;
  memcpy(tx_ + tx_len_, data, n);
  tx_len_ += n;
  return n;
}

uint8_t TwoWire::endTransmission(bool /*stopBit*/) {
  sim::Board& b = board();
  // Without a beginTransmission() there is nothing to send, not even the last
  // buffer again.
  if (!running_ || !transmitting_) {
    b.act(sim::cost::kWireCall);
    transmitting_ = false;
    return 4;
  }
  b.act(sim::cost::kWireTransactionSetup);
  transmitting_ = false;
  bool ack = b.i2c().write(address_, tx_, tx_len_);
  if (ack) return 0;
  return tx_len_ == 0 ? 2 : 4;
}

uint8_t TwoWire::transmit(uint8_t address, uint8_t control, const uint8_t* data, size_t n) {
  beginTransmission(address);
  if (running_) {
    tx_[0] = control;
    // What fits in the buffer, as write() would take it; a push's full
    // transactions of 31 data bytes are copied as one block of known length.
    if (n == 31) {
      memcpy(tx_ + 1, data, 31);
    } else {
      if (n > kBufferSize - 1) n = kBufferSize - 1;
      memcpy(tx_ + 1, data, n);
    }
    tx_len_ = 1 + n;
  }
  return endTransmission(true);
}

bool TwoWire::transmitRun(uint8_t address, uint8_t control, const uint8_t* data, size_t n, size_t per) {
  sim::Board& b = board();
  bool all_acked = true;
  while (n > 0) {
    const size_t chunk = n < per ? n : per;
    if (running_) {
      // Each as beginTransmission() and endTransmission() would cost it.
      bool acked = false;
      const size_t went = b.i2c().write_quietly(address, control, data, chunk, n / chunk,
                                                sim::cost::kWireCall + sim::cost::kWireTransactionSetup, &acked);
      if (went > 0) {
        // Wire as the last of them left it.
        address_ = address;
        tx_[0] = control;
        memcpy(tx_ + 1, data + (went - 1) * chunk, chunk);
        tx_len_ = 1 + chunk;
        transmitting_ = false;
        all_acked = all_acked && acked;
        data += went * chunk;
        n -= went * chunk;
        continue;
      }
    }
    all_acked = transmit(address, control, data, chunk) == 0 && all_acked;
    data += chunk;
    n -= chunk;
  }
  return all_acked;
}

size_t TwoWire::requestFrom(uint8_t address, size_t quantity, bool /*stopBit*/) {
  sim::Board& b = board();
  b.act(sim::cost::kWireTransactionSetup);
  rx_len_ = rx_pos_ = 0;
  if (!running_ || quantity == 0) return 0;
  if (quantity > kBufferSize) quantity = kBufferSize;
  rx_len_ = b.i2c().read(address, rx_, quantity);
  return rx_len_;
}

int TwoWire::available() {
  board().poll(sim::poll_key::kWireAvailable, sim::cost::kWireCall);
  return static_cast<int>(rx_len_ - rx_pos_);
}

int TwoWire::read() {
  board().act(sim::cost::kWireCall);
  return rx_pos_ < rx_len_ ? rx_[rx_pos_++] : -1;
}

int TwoWire::peek() { return rx_pos_ < rx_len_ ? rx_[rx_pos_] : -1; }
