// The 128 x 64 OLED panel with its SSD1306 controller at I2C address 0x3C.
#pragma once
#include "sim/device.h"
#include "sim/i2c_bus.h"

namespace sim {

class Ssd1306Panel : public Device, public I2cDevice {
 public:
  explicit Ssd1306Panel(Board& board) : Device(board) {}

  bool acknowledges() const override { return present_ && powered_; }
  void on_write(const uint8_t*, size_t) override {}
  size_t on_read(uint8_t*, size_t) override { return 0; }
  // The display kit says where one push of its frame buffer ends.
  void push_done() {}

  void power_on() override { powered_ = true; }
  void power_off() override { powered_ = false; }
  void apply(const Action& a) override;

 private:
  bool present_ = true;
  bool powered_ = false;
};

}  // namespace sim
