// UART0 of the RP2040 (hardware FIFOs, baud rate) and the two wires to the
// receiver: TX on GPIO0, RX on GPIO1, 8N1, ten bit times a byte.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/device.h"
#include "sim/scenario.h"
#include "sim/time.h"

namespace sim {

// `uart rx TEXT`: bytes cut in on the wire to GPIO1.
struct UartRx {
  std::vector<uint8_t> bytes;
};
using UartAction = std::variant<UartRx>;

std::optional<UartAction> parse_uart_action(const DeviceLine& l, std::string* err);

// The far end of the TX wire: gets each byte at its stop bit.
class UartPeer {
 public:
  virtual ~UartPeer() = default;
  virtual void on_uart_byte(uint8_t b, uint32_t baud) = 0;
};

class UartLine : public Device {
 public:
  static constexpr size_t kFifoDepth = 32;

  explicit UartLine(Board& board);

  // --- the RP2040 side, used by the platform's serial driver
  void enable(uint32_t baud);
  bool enabled() const { return enabled_; }
  uint32_t baud() const { return baud_; }
  // The driver's receive interrupt, `isr(context)`: runs when a byte lands in the
  // receive FIFO while interrupts are on, and when interrupts come back on. A
  // plain function, as it runs for every byte received; null: none.
  void set_rx_interrupt(void (*isr)(void*), void* context) {
    isr_ = isr;
    isr_context_ = context;
  }
  void set_interrupts_enabled(bool on);
  bool rx_fifo_pop(uint8_t* b) {
    RxFifo& f = fifo_;
    if (f.count == 0) return false;
    *b = f.bytes[f.head];
    f.head = (f.head + 1) % kFifoDepth;
    --f.count;
    return true;
  }
  size_t rx_fifo_count() const { return fifo_.count; }
  bool rx_fifo_empty() const { return fifo_.count == 0; }
  uint64_t rx_overruns() const { return overruns_; }
  // Transmit FIFO: a byte waits there until the shift register is free.
  bool tx_fifo_full() const;
  Nanos tx_slot_free_time() const;  // when a full FIFO next has room
  void tx_push(uint8_t b);

  // --- the receiver side
  void set_peer(UartPeer* p) { peer_ = p; }
  Nanos byte_time(uint32_t baud) const { return (10 * kNsPerSecond + baud / 2) / baud; }
  // Puts bytes on the RX wire at the line's rate after what is already queued.
  void send(const uint8_t* b, size_t n, uint32_t baud);
  // Puts bytes on the RX wire right after the byte now on it.
  void cut_in(const uint8_t* b, size_t n, uint32_t baud);
  bool rx_wire_idle() const { return !wire_.busy && wire_.next == wire_.queue.size(); }
  size_t rx_queued() const { return wire_.queue.size() - wire_.next; }
  void clear_rx_queue() {
    wire_.queue.clear();
    wire_.next = 0;
  }
  // Called once the RX wire has sent everything it had (a receiver refills it).
  void set_rx_idle_listener(std::function<void()> fn) { idle_listener_ = std::move(fn); }

  void power_on() override;
  void power_off() override;
  void apply(const UartAction& a);
  // The byte on the RX wire has reached its stop bit (Board::schedule_rx_arrival).
  void rx_arrival();

  // Bytes held in both FIFOs and queued for the RX wire (a long run's memory watch).
  size_t footprint() const;

 private:
  void start_next_rx();
  void arrive(uint8_t b, uint32_t baud);
  void interrupt() {
    if (isr_) isr_(isr_context_);
  }
  void clear_rx_fifo() { fifo_.head = fifo_.count = 0; }
  void prune_tx() const;

  bool enabled_ = false;
  uint32_t baud_ = 0;
  bool irq_on_ = true;
  void (*isr_)(void*) = nullptr;
  void* isr_context_ = nullptr;
  // The receive FIFO: `count` bytes from `head` on, round the array. It and the
  // RX wire below are plain structs, taken by reference once a call: under
  // UndefinedBehaviorSanitizer every member access of a Device checks its type.
  struct RxFifo {
    std::array<uint8_t, kFifoDepth> bytes = {};
    size_t head = 0, count = 0;
  };
  RxFifo fifo_;
  uint64_t overruns_ = 0;

  mutable std::deque<Nanos> tx_starts_;  // start times of bytes still in the FIFO
  Nanos tx_line_free_ = 0;

  UartPeer* peer_ = nullptr;
  struct Pending {
    uint8_t b;
    uint32_t baud;
  };
  // The bytes still to go on the RX wire: `queue` from `next` on. A byte a
  // millisecond is taken by moving an index; the room is reused once drained.
  struct RxWire {
    std::vector<Pending> queue;
    size_t next = 0;
    Pending on_wire = {};  // while busy: the byte the board will land
    bool busy = false;
    // byte_time(baud), kept: a byte a millisecond need not divide twice.
    uint32_t baud = 0;
    Nanos byte_time = 0;
  };
  RxWire wire_;
  Nanos rx_byte_time(RxWire& w, uint32_t baud) const {
    if (baud != w.baud) {
      w.baud = baud;
      w.byte_time = byte_time(baud);
    }
    return w.byte_time;
  }
  uint64_t rx_generation_ = 0;  // TX bytes of an earlier power-up never reach the peer
  std::function<void()> idle_listener_;
  bool powered_ = false;
};

}  // namespace sim
