// A real receiver on a serial port in place of the board's receiver model: the
// firmware's UART0 bytes go out on the port at their stop bits, and what the
// port gives is put on the simulated RX wire when it was read.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <vector>
#include <string>

#include "sim/board.h"
#include "sim/uart.h"
#include "tools/launcher/latency_log.h"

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
  bool output_waiting() const { return !out_.empty(); }
  bool open_now() const { return fd_ >= 0; }
  // Where the wall clock stands on the board's timeline (the live board's pacing).
  void set_wall_clock(std::function<sim::Nanos()> now) { wall_ = std::move(now); }
  // With SKYREF_GPS_PORT_LATENCY set, the delays the board added to each byte
  // (both ways) are said on standard error at the end (bench/port-latency).
  void report_latency() const;

  // The first thing that went wrong with the port, its opening included ("" = nothing).
  const std::string& failure() const { return failure_; }

 private:
  void lost(const std::string& why);
  void flush_out();
  bool set_speed(uint32_t baud);

  sim::Board& board_;
  std::string path_;
  int fd_ = -1;
  uint32_t baud_ = 0;
  // Bytes for the port with their stop bits: none goes out before its time on
  // the wall clock (the board may run a little ahead of it), nor while the port is full.
  struct Out {
    uint8_t b;
    sim::Nanos due;
  };
  std::deque<Out> out_;
  std::string failure_;
  std::function<sim::Nanos()> wall_;
  bool measure_ = getenv("SKYREF_GPS_PORT_LATENCY") != nullptr;
  launcher::LatencyLog to_port_, from_port_;
};

}  // namespace skyref
