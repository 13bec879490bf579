#include "sim/uart.h"

#include "sim/board.h"
#include "sim/hardware_map.h"

namespace sim {

std::optional<UartAction> parse_uart_action(const DeviceLine& a, std::string* err) {
  if (a.verb != "rx") {
    *err = expected(a, "`uart rx TEXT`, raw bytes put on the wire to GPIO1, such as uart rx \"$GPGGA,...\\r\\n\"");
    return std::nullopt;
  }
  UartRx rx;
  if (!parse_text_bytes(a.rest, &rx.bytes, err)) {
    *err = "`uart rx`: " + *err;
    return std::nullopt;
  }
  return rx;
}

UartLine::UartLine(Board& board) : Device(board) {}

void UartLine::enable(uint32_t baud) {
  enabled_ = true;
  baud_ = baud;
  clear_rx_fifo();
}

void UartLine::set_interrupts_enabled(bool on) {
  irq_on_ = on;
  if (on && rx_count_ > 0) interrupt();
}

void UartLine::prune_tx() const {
  Nanos now = board_.now();
  while (!tx_starts_.empty() && tx_starts_.front() <= now) tx_starts_.pop_front();
}

size_t UartLine::footprint() const {
  prune_tx();  // bytes whose turn on the wire has come are no longer held
  return rx_count_ + tx_starts_.size() + rx_queued();
}

bool UartLine::tx_fifo_full() const {
  prune_tx();
  return tx_starts_.size() >= kFifoDepth;
}

Nanos UartLine::tx_slot_free_time() const {
  prune_tx();
  return tx_starts_.empty() ? board_.now() : tx_starts_.front();
}

void UartLine::tx_push(uint8_t b) {
  if (!enabled_ || !powered_) return;
  Nanos bt = byte_time(baud_);
  Nanos start = std::max(board_.now(), tx_line_free_);
  tx_line_free_ = start + bt;
  tx_starts_.push_back(start);
  uint32_t baud = baud_;
  uint64_t gen = rx_generation_;
  board_.schedule(start, [this, b, bt, baud, gen] {
    if (gen != rx_generation_) return;
    board_.trace().uart(board_.now(), true, b, bt);
    if (VcdWriter* v = board_.vcd()) v->uart(board_.now(), true, b, baud);
  });
  board_.schedule(start + bt, [this, b, baud, gen] {
    if (gen == rx_generation_ && peer_) peer_->on_uart_byte(b, baud);
  });
}

void UartLine::send(const uint8_t* b, size_t n, uint32_t baud) {
  if (!powered_) return;
  if (rx_next_ == rx_queue_.size()) {
    clear_rx_queue();
  } else if (rx_next_ >= 4096 && rx_next_ >= rx_queue_.size() / 2) {
    // A wire fed as fast as it sends never drains: what went by is let go.
    rx_queue_.erase(rx_queue_.begin(), rx_queue_.begin() + static_cast<std::ptrdiff_t>(rx_next_));
    rx_next_ = 0;
  }
  for (size_t i = 0; i < n; ++i) rx_queue_.push_back({b[i], baud});
  if (!rx_busy_) start_next_rx();
}

void UartLine::cut_in(const uint8_t* b, size_t n, uint32_t baud) {
  if (!powered_) return;
  std::vector<Pending> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = {b[i], baud};
  rx_queue_.insert(rx_queue_.begin() + static_cast<std::ptrdiff_t>(rx_next_), bytes.begin(), bytes.end());
  if (!rx_busy_) start_next_rx();
}

void UartLine::start_next_rx() {
  if (rx_next_ == rx_queue_.size()) {
    rx_busy_ = false;
    if (idle_listener_) idle_listener_();
    return;
  }
  rx_busy_ = true;
  on_wire_ = rx_queue_[rx_next_++];
  if (VcdWriter* v = board_.vcd()) v->uart(board_.now(), false, on_wire_.b, on_wire_.baud);
  board_.schedule_rx_arrival(board_.now() + rx_byte_time(on_wire_.baud));
}

void UartLine::rx_arrival() {
  arrive(on_wire_.b, on_wire_.baud);
  start_next_rx();
}

void UartLine::arrive(uint8_t b, uint32_t baud) {
  board_.trace().uart(board_.now(), false, b, rx_byte_time(baud));
  // A byte at another rate than the UART's is a framing error, and the UART drops it.
  if (!enabled_ || baud != baud_) return;
  if (rx_count_ >= kFifoDepth) {
    ++overruns_;
    return;
  }
  rx_fifo_[(rx_head_ + rx_count_) % kFifoDepth] = b;
  ++rx_count_;
  if (irq_on_) interrupt();
}

void UartLine::power_on() {
  powered_ = true;
  enabled_ = false;
  baud_ = 0;
  irq_on_ = true;
  clear_rx_fifo();
  tx_starts_.clear();
  tx_line_free_ = 0;
}

void UartLine::power_off() {
  powered_ = false;
  ++rx_generation_;
  clear_rx_queue();
  if (rx_busy_) board_.cancel_rx_arrival();
  rx_busy_ = false;
}

void UartLine::apply(const UartAction& a) {
  // Raw bytes cut in at once at the receiver's rate, whatever it is sending.
  const UartRx& rx = std::get<UartRx>(a);
  cut_in(rx.bytes.data(), rx.bytes.size(), board_design::kReceiverBaud);
}

}  // namespace sim
