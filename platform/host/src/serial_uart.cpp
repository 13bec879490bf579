#include <SerialUART.h>

#include "host/serial_hooks.h"
#include "sim/board.h"
#include "sim/costs.h"
#include "sim/hardware_map.h"

SerialUART Serial1(0, sim::pins::kUartTx, sim::pins::kUartRx);

namespace {
sim::Board& board() { return sim::Board::get(); }
// A ring overflow since begin(), per UART: kept out of the class, whose
// header declares only what the board's core has.
bool g_overflow[2] = {};
}  // namespace

namespace host {
bool serial1_overflowed() { return g_overflow[0]; }
}  // namespace host

void SerialUART::begin(unsigned long baud) {
  sim::Board& b = board();
  b.act(sim::cost::kSerialBegin);
  b.gpio().set_function(tx_, sim::PinFunction::kUart);
  b.gpio().set_function(rx_, sim::PinFunction::kUart);
  head_ = tail_ = 0;
  g_overflow[uart_ & 1] = false;
  b.uart().enable(static_cast<uint32_t>(baud));
  b.uart().set_rx_interrupt([this] { pumpFifo(); });
  running_ = true;
}

void SerialUART::end() {
  running_ = false;
  board().uart().set_rx_interrupt(nullptr);
}

void SerialUART::pumpFifo() {
  uint8_t byte;
  sim::UartLine& u = board().uart();
  while (u.rx_fifo_pop(&byte)) {
    int next = (head_ + 1) % kRingSize;
    if (next == tail_) {
      g_overflow[uart_ & 1] = true;  // the ring is full: the byte is lost
      continue;
    }
    ring_[head_] = byte;
    head_ = next;
  }
}

// available(), read() and peek() empty the hardware FIFO into the ring first,
// as the core does, so they see what arrived while interrupts were off.
int SerialUART::available() {
  board().poll(sim::poll_key::kSerialAvailable, sim::cost::kSerialAvailable);
  if (!running_) return 0;
  pumpFifo();
  return (head_ - tail_ + kRingSize) % kRingSize;
}

int SerialUART::read() {
  if (running_) pumpFifo();
  if (!running_ || head_ == tail_) {
    board().poll(sim::poll_key::kSerialReadEmpty, sim::cost::kSerialRead);
    if (running_) pumpFifo();
    if (!running_ || head_ == tail_) return -1;
  } else {
    board().act(sim::cost::kSerialRead);
  }
  int c = ring_[tail_];
  tail_ = (tail_ + 1) % kRingSize;
  return c;
}

// timedRead's wait on an empty ring: each pass an empty read() and a millis(),
// and nothing can arrive but by an event of the board.
void SerialUART::skipQuietReads() {
  if (!running_ || head_ != tail_) return;
  sim::Board& b = board();
  if (b.uart().rx_fifo_count() != 0) return;
  b.skip_quiet_passes(sim::cost::kSerialRead + sim::cost::kMillis, sim::poll_key::kSerialReadEmpty,
                      sim::poll_key::kMillis);
}

int SerialUART::peek() {
  board().poll(sim::poll_key::kSerialReadEmpty, sim::cost::kSerialRead);
  if (!running_) return -1;
  pumpFifo();
  if (head_ == tail_) return -1;
  return ring_[tail_];
}

size_t SerialUART::write(uint8_t c) {
  if (!running_) return 0;
  sim::Board& b = board();
  b.act(sim::cost::kSerialWrite);
  // No software buffer: wait while the hardware FIFO is full.
  while (b.uart().tx_fifo_full()) b.advance_to(b.uart().tx_slot_free_time());
  b.uart().tx_push(c);
  return 1;
}

size_t SerialUART::write(const uint8_t* buffer, size_t size) {
  size_t n = 0;
  while (size--) n += write(*buffer++);
  return n;
}

void SerialUART::flush() {
  sim::Board& b = board();
  b.act(0);
  while (b.uart().tx_fifo_full() || b.uart().tx_slot_free_time() > b.now()) {
    b.advance_to(b.uart().tx_slot_free_time());
  }
}
