// The u-blox receiver on UART0.
#pragma once
#include "sim/device.h"
#include "sim/uart.h"

namespace sim {

class UbloxReceiver : public Device, public UartPeer {
 public:
  explicit UbloxReceiver(Board& board) : Device(board) {}
  void on_uart_byte(uint8_t, uint32_t) override {}
  void apply(const Action&) override {}
  // What the receiver's TIMEPULSE pin puts out now: 0 (off), 1 Hz before GNSS
  // time is valid, the configured locked rate (100 kHz) after. The loop voltage
  // model settles once it is locked.
  double time_pulse_hz() const { return 0; }
  bool time_pulse_locked() const { return false; }
};

}  // namespace sim
