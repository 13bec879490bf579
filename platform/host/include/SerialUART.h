// Serial1: UART0 on GPIO0 (TX) and GPIO1 (RX).
#pragma once
#include <stdint.h>

#include "Stream.h"

class SerialUART : public Stream {
 public:
  SerialUART(int uart, int tx, int rx) : uart_(uart), tx_(tx), rx_(rx) {}
  void begin(unsigned long baud);
  void end();
  int available() override;
  int read() override;
  int peek() override;
  size_t write(uint8_t c) override;
  size_t write(const uint8_t* buffer, size_t size) override;
  using Print::write;
  void flush() override;
  operator bool() { return running_; }

 private:
  // The receive interrupt's work: the hardware FIFO into the ring. A full ring
  // drops the byte and notes it (host/serial_hooks.h tells the tests).
  void pumpFifo();
  bool fifoEmpty() const;
  int timedRead() override;

  static const int kRingSize = 32;  // one slot stays free: at most 31 bytes wait
  int uart_;
  int tx_, rx_;
  bool running_ = false;
  uint8_t ring_[kRingSize] = {};
  int head_ = 0, tail_ = 0;
};

extern SerialUART Serial1;
