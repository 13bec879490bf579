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
  static const int kRingSize = 32;  // one slot stays free: at most 31 bytes wait
  // The received bytes waiting to be read: from tail to head, round the array.
  // A plain struct, taken by reference once a call: the calls that look at it
  // run many times a millisecond while the firmware waits.
  struct Ring {
    uint8_t bytes[kRingSize] = {};
    int head = 0, tail = 0;
    bool empty() const { return head == tail; }
  };

  // The receive interrupt's work: the hardware FIFO into the ring. A full ring
  // drops the byte and notes it (host/serial_hooks.h tells the tests).
  void pumpFifo();
  int timedRead() override;

  int uart_;
  int tx_, rx_;
  bool running_ = false;
  Ring ring_;
};

extern SerialUART Serial1;
