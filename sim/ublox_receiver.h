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
};

}  // namespace sim
