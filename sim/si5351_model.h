// The Si5351 clock generator at I2C address 0x60, as its register map defines it:
// a register file behind an auto-incrementing pointer, SYS_INIT in register 0
// for a while after power-up, and CLK0 derived from PLL A or B, MultiSynth 0 and
// R0 with the output's power-down, source and enable bits (docs/si5351.md).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "sim/device.h"
#include "sim/scenario.h"
#include "sim/i2c_bus.h"
#include "sim/time.h"

namespace sim {

struct Si5351Absent {};
struct Si5351Present {};
// How long SYS_INIT stays set after power-up.
struct Si5351Init {
  Nanos init_time;
};
// SYS_INIT never clears.
struct Si5351Stuck {};
using Si5351Action = std::variant<Si5351Absent, Si5351Present, Si5351Init, Si5351Stuck>;

std::optional<Si5351Action> parse_si5351_action(const DeviceLine& l, std::string* err);

// What CLK0 puts out: a frequency, or nothing with the reason.
struct Clk0Output {
  std::optional<double> hz;
  std::string invalid;  // empty when hz is set

  bool operator==(const Clk0Output& o) const { return hz == o.hz && invalid == o.invalid; }
  bool operator!=(const Clk0Output& o) const { return !(*this == o); }
};

class Si5351Model : public Device, public I2cDevice {
 public:
  static constexpr uint32_t kCrystalHz = 10000000;  // the board's reference on XA
  static constexpr Nanos kDefaultInitTime = 10 * kNsPerMs;

  explicit Si5351Model(Board& board) : Device(board) {}

  bool acknowledges() const override { return present_ && powered_; }
  void on_write(const uint8_t* data, size_t n) override;
  size_t on_read(uint8_t* out, size_t n) override;

  void power_on() override;
  void power_off() override { powered_ = false; }
  void apply(const Si5351Action& a);

  // The register as held (register 0 without SYS_INIT, the reset bits of 177 clear).
  uint8_t reg(uint8_t n) const { return regs_[n]; }
  const Clk0Output& clk0() const { return clk0_; }
  bool initialising() const;

 private:
  using PllParams = std::array<uint8_t, 8>;  // registers 26..33 or 34..41

  void write_register(uint8_t n, uint8_t v);
  uint8_t read_register(uint8_t n) const;
  Clk0Output compute() const;
  // The frequency of PLL A (pll 0) or B (pll 1) in Hz, or the reason it has none.
  bool pll_hz(int pll, double* hz, std::string* why) const;
  void update_output();

  std::array<uint8_t, 256> regs_{};
  // A PLL runs with the feedback divider it had at its last reset (or power-up).
  PllParams pll_a_{}, pll_b_{};
  uint8_t pointer_ = 0;
  bool powered_ = false;
  bool present_ = true;
  bool stuck_ = false;
  Nanos init_time_ = kDefaultInitTime;
  Nanos init_done_ = 0;
  Clk0Output clk0_;
};

}  // namespace sim
