// The receiver's power-up and power-off; its sky, NMEA writer, UBX decoder,
// output queue and scenario lines each have a file of their own (ublox_*.cpp).
#include "sim/ublox_receiver.h"

#include <algorithm>

#include "sim/board.h"
#include "sim/ublox_parts.h"

namespace sim {

using ublox::kBaud;

UbloxReceiver::UbloxReceiver(Board& board) : Device(board) {}

Nanos UbloxReceiver::since_boot() const { return board_.now() - boot_; }

size_t UbloxReceiver::footprint() const {
  // The payload buffer counts only while a frame is coming in; after it, it is kept for the next.
  size_t n = epoch_bytes_ + (rx_ != Rx::kSync1 ? payload_.size() : 0);
  for (const Chunk& c : boundary_) n += c.bytes.size();
  return n;
}

// --- power

void UbloxReceiver::power_on() {
  if (absent_) return;
  powered_ = true;
  ++generation_;
  boot_ = board_.now();
  epochs_ = 0;
  rx_ = Rx::kSync1;
  uart1_rate_.fill(1);  // factory output: every standard sentence once a second
  // Factory time pulse: 1 Hz, no pulse until locked, then 100 ms long.
  tp_ = TimePulse{};
  tp5_raw_.clear();
  nav5_raw_.clear();
  nav_dyn_model_ = 0;
  nav_pvt_rate_ = nav_eoe_rate_ = 0;  // factory: no UBX navigation output
  if (log_.active) {
    // The recorded sky went on while the board was off.
    Nanos gone = boot_ > log_.start ? boot_ - log_.start : 0;
    log_.next = log_.raw ? std::min<size_t>(log_.bytes.size(), gone / board_.uart().byte_time(kBaud))
                         : gone / kNsPerSecond;
  }
  board_.uart().set_rx_idle_listener([this] { pump(); });
  // Epochs fall on whole seconds of the timeline, the first a second after boot.
  Nanos first = (boot_ + kNsPerSecond + kNsPerSecond - 1) / kNsPerSecond * kNsPerSecond;
  uint64_t gen = generation_;
  board_.schedule(first, [this, gen] { epoch(gen); });
  pump();  // raw text asked for at the moment of power-up
}

void UbloxReceiver::power_off() {
  powered_ = false;
  ++generation_;
  boundary_.clear();
  epoch_.clear();
  epoch_bytes_ = 0;
}

}  // namespace sim
