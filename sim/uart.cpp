/*
 * Models a UART and its two wires in simulated time. tx_push gives each byte a start time and
 * schedules its trace record and its delivery to the peer. In the other direction send and cut_in
 * fill a queue, start_next_rx puts one byte at a time on the wire, and rx_arrival lands it in the
 * receive FIFO before starting the next. Power must be on for either direction, and enable must
 * follow power_on before bytes are sent or received.
 */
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

// The rate must not be zero, since byte_time divides by it. Received bytes still unread are
// discarded.
void UartLine::enable(uint32_t baud) {
  enabled_ = true;
  baud_ = baud;
  clear_rx_fifo();
}

void UartLine::set_interrupts_enabled(bool on) {
  irq_on_ = on;
  // One call stands for all the bytes that landed while interrupts were off, so the handler has to
  // drain the FIFO.
  if (on && fifo_.count > 0) interrupt();
}

void UartLine::prune_tx() const {
  // Start times never decrease from front to back, so popping from the front is enough. A byte
  // leaves the FIFO when it starts on the wire, not when it ends.
  Nanos now = board_.now();
  while (!tx_starts_.empty() && tx_starts_.front() <= now) tx_starts_.pop_front();
}

size_t UartLine::footprint() const {
  prune_tx();  // bytes whose turn on the wire has come are no longer held
  return fifo_.count + tx_starts_.size() + rx_queued();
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
  // Bytes go out back to back: with a byte time of 100, three pushed at 0 start at 0, 100 and 200,
  // and the first no longer counts as waiting.
  Nanos start = std::max(board_.now(), tx_line_free_);
  tx_line_free_ = start + bt;
  tx_starts_.push_back(start);
  uint32_t baud = baud_;
  // The rate and generation are captured now: a later enable must not alter a byte already queued,
  // and a power_off must silence it.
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
  RxWire& w = wire_;
  if (w.next == w.queue.size()) {
    w.queue.clear();
    // Erasing only when at least half has gone by moves no more entries than it frees: at next
    // 5000 of 9000, 4000 move.
    w.next = 0;
  } else if (w.next >= 4096 && w.next >= w.queue.size() / 2) {
    // A wire fed as fast as it sends never drains: what went by is let go.
    w.queue.erase(w.queue.begin(), w.queue.begin() + static_cast<std::ptrdiff_t>(w.next));
    w.next = 0;
  }
  for (size_t i = 0; i < n; ++i) w.queue.push_back({b[i], baud});
  if (!w.busy) start_next_rx();
}

void UartLine::cut_in(const uint8_t* b, size_t n, uint32_t baud) {
  if (!powered_) return;
  RxWire& w = wire_;
  std::vector<Pending> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = {b[i], baud};
  w.queue.insert(w.queue.begin() + static_cast<std::ptrdiff_t>(w.next), bytes.begin(), bytes.end());
  if (!w.busy) start_next_rx();
}

void UartLine::start_next_rx() {
  RxWire& w = wire_;
  if (w.next == w.queue.size()) {
    // Cleared before the listener runs, because the listener may call send, which starts the wire
    // only when it is not busy.
    w.busy = false;
    if (idle_listener_) idle_listener_();
    return;
  }
  w.busy = true;
  // A copy, so that clearing or compacting the queue cannot disturb the byte in flight.
  const Pending p = w.on_wire = w.queue[w.next++];
  Board& board = board_;
  if (VcdWriter* v = board.vcd()) v->uart(board.now(), false, p.b, p.baud);
  board.schedule_rx_arrival(board.now() + rx_byte_time(w, p.baud));
}

void UartLine::rx_arrival() {
  const Pending p = wire_.on_wire;
  // The wire still counts as busy here, so a send made from the interrupt handler only queues its
  // bytes.
  arrive(p.b, p.baud);
  start_next_rx();
}

void UartLine::arrive(uint8_t b, uint32_t baud) {
  board_.trace().uart(board_.now(), false, b, rx_byte_time(wire_, baud));
  // A byte at another rate than the UART's is a framing error, and the UART drops it.
  if (!enabled_ || baud != baud_) return;
  RxFifo& f = fifo_;
  // When full, the newcomer is lost and the 32 older bytes stay.
  if (f.count >= kFifoDepth) {
    ++overruns_;
    return;
  }
  // Wraps round the array: head 30 with 5 held writes at 35 % 32 = 3.
  f.bytes[(f.head + f.count) % kFifoDepth] = b;
  ++f.count;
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
  // Transmit events already scheduled compare this number and do nothing once it has moved on.
  ++rx_generation_;
  clear_rx_queue();
  if (wire_.busy) board_.cancel_rx_arrival();
  wire_.busy = false;
}

void UartLine::apply(const UartAction& a) {
  // Raw bytes cut in at once at the receiver's rate, whatever it is sending.
  const UartRx& rx = std::get<UartRx>(a);
  // UartAction has a single alternative; with a second one, std::get would throw here unless the
  // kinds were told apart first.
  cut_in(rx.bytes.data(), rx.bytes.size(), board_design::kReceiverBaud);
}

}  // namespace sim
