#include <Arduino.h>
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
  ring_.head = ring_.tail = 0;
  g_overflow[uart_ & 1] = false;
  b.uart().enable(static_cast<uint32_t>(baud));
  b.uart().set_rx_interrupt([](void* self) { static_cast<SerialUART*>(self)->pumpFifo(); }, this);
  running_ = true;
}

void SerialUART::end() {
  running_ = false;
  board().uart().set_rx_interrupt(nullptr, nullptr);
}

void SerialUART::pumpFifo() {
  sim::UartLine& u = board().uart();
  Ring& r = ring_;
  uint8_t byte;
  while (u.rx_fifo_pop(&byte)) {
    const int next = (r.head + 1) % kRingSize;
    if (next == r.tail) {
      g_overflow[uart_ & 1] = true;  // the ring is full: the byte is lost
      continue;
    }
    r.bytes[r.head] = byte;
    r.head = next;
  }
}

// available(), read() and peek() empty the hardware FIFO into the ring first,
// as the core does, so they see what arrived while interrupts were off.
int SerialUART::available() {
  sim::Board& b = board();
  b.poll(sim::poll_key::kSerialAvailable, sim::cost::kSerialAvailable);
  if (!running_) return 0;
  Ring& r = ring_;
  if (!b.uart().rx_fifo_empty()) pumpFifo();
  return (r.head - r.tail + kRingSize) % kRingSize;
}

int SerialUART::read() {
  sim::Board& b = board();
  if (!running_) {
    b.poll(sim::poll_key::kSerialReadEmpty, sim::cost::kSerialRead);
    return -1;
  }
  Ring& r = ring_;
  sim::UartLine& u = b.uart();
  if (!u.rx_fifo_empty()) pumpFifo();
  if (r.empty()) {
    b.poll(sim::poll_key::kSerialReadEmpty, sim::cost::kSerialRead);
    if (!u.rx_fifo_empty()) pumpFifo();
    if (r.empty()) return -1;
  } else {
    b.act(sim::cost::kSerialRead);
  }
  int c = r.bytes[r.tail];
  r.tail = (r.tail + 1) % kRingSize;
  return c;
}

// The core's timedRead, every pass a read() and a millis(), with this UART's
// calls made directly. While the ring and the FIFO are empty nothing can
// arrive but by an event of the board, so the passes that cannot see one are
// counted or made by the board without the calls (Board::timed_read_passes),
// once the time-out has been looked at.
int SerialUART::timedRead() {
  unsigned long start = millis();
  int c = SerialUART::read();
  if (c >= 0) return c;
  while (static_cast<uint32_t>(millis() - start) < timeout_) {
    if (running_ && ring_.empty() && board().uart().rx_fifo_empty()) {
      // The passes that can see nothing but ticks are made by the board.
      switch (board().timed_read_passes(start, timeout_)) {
        case sim::Board::TimedReadNext::kRead:
          break;
        case sim::Board::TimedReadNext::kMillis:
          continue;
        case sim::Board::TimedReadNext::kTimedOut:
          return -1;
      }
    }
    c = SerialUART::read();
    if (c >= 0) return c;
  }
  return -1;
}

int SerialUART::peek() {
  board().poll(sim::poll_key::kSerialReadEmpty, sim::cost::kSerialRead);
  if (!running_) return -1;
  if (!board().uart().rx_fifo_empty()) pumpFifo();
  if (ring_.empty()) return -1;
  return ring_.bytes[ring_.tail];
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
