// The WS2812 colour LED on GPIO16. It takes its three bytes as red, green, blue.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/device.h"

namespace sim {

class Ws2812Led : public Device {
 public:
  explicit Ws2812Led(Board& board) : Device(board) {}

  // Three bytes clocked in on the data pin, in the order they went out.
  void receive(const uint8_t* bytes, size_t n);
  uint32_t rgb() const { return rgb_; }  // 0xRRGGBB as the LED shows it
  void power_on() override { rgb_ = 0; }

 private:
  uint32_t rgb_ = 0;
};

}  // namespace sim
