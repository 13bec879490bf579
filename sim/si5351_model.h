// The Si5351 clock generator at I2C address 0x60.
#pragma once
#include <array>
#include <cstdint>

#include "sim/device.h"
#include "sim/i2c_bus.h"

namespace sim {

class Si5351Model : public Device, public I2cDevice {
 public:
  explicit Si5351Model(Board& board) : Device(board) {}

  bool acknowledges() const override { return powered_; }
  void on_write(const uint8_t* data, size_t n) override;
  size_t on_read(uint8_t* out, size_t n) override;

  void power_on() override;
  void power_off() override { powered_ = false; }
  void apply(const Action& a) override;

 private:
  std::array<uint8_t, 256> regs_{};
  uint8_t pointer_ = 0;
  bool powered_ = false;
};

}  // namespace sim
