// A real receiver on a serial port in place of the board's receiver model: the
// firmware's UART0 bytes go out on the port at their stop bits, and what the
// port gives is put on the simulated RX wire when it was read.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "sim/board.h"
#include "sim/uart.h"

namespace skyref {

class GpsPort : public sim::UartPeer {
 public:
  explicit GpsPort(sim::Board& board) : board_(board) {}
  ~GpsPort() override;
  GpsPort(const GpsPort&) = delete;
  GpsPort& operator=(const GpsPort&) = delete;

  // Opens the port raw, 8N1, no flow control, no echo, at the receiver's
  // 9600 Bd, with an exclusive lock as serial tools take. False, with why.
  bool open(const std::string& path, std::string* err);

  void on_uart_byte(uint8_t b, uint32_t baud) override;
  // Takes what the port has read; it goes on the RX wire at `at` on the
  // board's timeline (the wall clock's moment), at the wire's byte rate.
  void take_input(sim::Nanos at);

  int fd() const { return fd_; }
  bool open_now() const { return fd_ >= 0; }
  // The first thing that went wrong with the port ("" = nothing).
  const std::string& failure() const { return failure_; }

 private:
  void lost(const std::string& why);
  void flush_out();
  bool set_speed(uint32_t baud);

  sim::Board& board_;
  std::string path_;
  int fd_ = -1;
  uint32_t baud_ = 0;
  std::deque<uint8_t> out_;  // bytes the port could not take yet
  std::string failure_;
};

}  // namespace skyref
