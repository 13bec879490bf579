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
    if (rx_count_ == 0) return false;
    *b = rx_fifo_[rx_head_];
    rx_head_ = (rx_head_ + 1) % kFifoDepth;
    --rx_count_;
    return true;
  }
  size_t rx_fifo_count() const { return rx_count_; }
  bool rx_fifo_empty() const { return rx_count_ == 0; }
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
  bool rx_wire_idle() const { return !rx_busy_ && rx_next_ == rx_queue_.size(); }
  size_t rx_queued() const { return rx_queue_.size() - rx_next_; }
  void clear_rx_queue() {
    rx_queue_.clear();
    rx_next_ = 0;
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
  void clear_rx_fifo() { rx_head_ = rx_count_ = 0; }
  void prune_tx() const;

  bool enabled_ = false;
  uint32_t baud_ = 0;
  bool irq_on_ = true;
  void (*isr_)(void*) = nullptr;
  void* isr_context_ = nullptr;
  // The receive FIFO: rx_count_ bytes from rx_head_ on, round the array.
  std::array<uint8_t, kFifoDepth> rx_fifo_ = {};
  size_t rx_head_ = 0, rx_count_ = 0;
  uint64_t overruns_ = 0;

  mutable std::deque<Nanos> tx_starts_;  // start times of bytes still in the FIFO
  Nanos tx_line_free_ = 0;

  UartPeer* peer_ = nullptr;
  struct Pending {
    uint8_t b;
    uint32_t baud;
  };
  // The bytes still to go on the RX wire: rx_queue_ from rx_next_ on. A byte
  // a millisecond is taken by moving an index; the room is reused once drained.
  std::vector<Pending> rx_queue_;
  size_t rx_next_ = 0;
  Pending on_wire_ = {};  // while rx_busy_: the byte the board will land
  // byte_time(rx_baud_), kept: a byte a millisecond need not divide twice.
  uint32_t rx_baud_ = 0;
  Nanos rx_byte_time_ = 0;
  Nanos rx_byte_time(uint32_t baud) {
    if (baud != rx_baud_) {
      rx_baud_ = baud;
      rx_byte_time_ = byte_time(baud);
    }
    return rx_byte_time_;
  }
  bool rx_busy_ = false;
  uint64_t rx_generation_ = 0;  // bytes of an earlier power-up never arrive
  std::function<void()> idle_listener_;
  bool powered_ = false;
};

}  // namespace sim
