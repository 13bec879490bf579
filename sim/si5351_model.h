// The Si5351 clock generator at I2C address 0x60, as its register map defines it:
// a register file behind an auto-incrementing pointer, SYS_INIT in register 0
// for a while after power-up, and CLK0 derived from PLL A or B, MultiSynth 0 and
// R0 with the output's power-down, source and enable bits (docs/si5351.md). Its
// reference on XA is the board's oscillator: the frequencies it works out are
// at the oscillator's nominal, and it has none while the oscillator is stopped.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "sim/device.h"
#include "sim/scenario.h"
#include "sim/i2c_bus.h"
#include "sim/register_field.h"
#include "sim/time.h"

namespace sim {

// Register numbers (decimal) and fields of the Si5351's register map, by the
// map's own names, so that the model reads against it.
namespace si5351_reg {
constexpr uint8_t kDeviceStatus = 0;      // read only
constexpr RegisterField SYS_INIT{7, 1};   // the device is still starting
constexpr RegisterField LOL_B{6, 1}, LOL_A{5, 1}, LOS{4, 1}, REVID{0, 2};
constexpr uint8_t kInterruptStatusSticky = 1;
constexpr uint8_t kInterruptStatusMask = 2;
constexpr uint8_t kOutputEnableControl = 3;  // bit x: CLKx_OEB, 1 disables CLKx
constexpr uint8_t kOebPinEnableControl = 9;
constexpr uint8_t kPllInputSource = 15;
constexpr RegisterField CLKIN_DIV{6, 2};
constexpr RegisterField PLLB_SRC{3, 1};  // 1: CLKIN (which this part lacks), 0: the crystal
constexpr RegisterField PLLA_SRC{2, 1};
constexpr uint8_t kClk0Control = 16;  // CLK0 .. CLK7 control: 16 .. 23, alike
constexpr RegisterField CLKx_PDN{7, 1};   // output powered down
constexpr RegisterField MSx_INT{6, 1};    // MultiSynth x in integer mode
constexpr RegisterField MSx_SRC{5, 1};    // MultiSynth x from PLL A (0) or B (1)
constexpr RegisterField CLKx_INV{4, 1};   // output inverted
constexpr RegisterField CLKx_SRC{2, 2};   // 00 crystal, 01 CLKIN, 10 MultiSynth 0 (CLK1..7), 11 MultiSynth x
constexpr RegisterField CLKx_IDRV{0, 2};  // 2, 4, 6 or 8 mA
constexpr uint32_t kClkSrcXtal = 0, kClkSrcClkin = 1, kClkSrcMs0 = 2, kClkSrcMsx = 3;
constexpr uint8_t kClk3_0DisableState = 24;  // two bits an output: CLK0 in 1..0, CLK3 in 7..6
constexpr uint8_t kClk7_4DisableState = 25;
constexpr RegisterField CLK0_DIS_STATE{0, 2};  // 00 low, 01 high, 10 high impedance, 11 never disabled
constexpr uint32_t kDisStateNeverDisabled = 3;
// Eight registers a MultiSynth, feedback (MSNA 26.., MSNB 34..) and output
// (MS0 42.., MS1 50.., ... MS5 82..) alike; below, their offsets within the eight.
constexpr uint8_t kMsnaFirst = 26;
constexpr uint8_t kMsnbFirst = 34;
constexpr uint8_t kMs0First = 42;
constexpr uint8_t kMs5Last = 89;
constexpr RegisterField P3_19_16{4, 4}, P2_19_16{0, 4};  // offset 5
constexpr RegisterField P1_17_16{0, 2};                  // offset 2
constexpr RegisterField Rx_DIV{4, 3};                    // offset 2 of an output MultiSynth: R divides by 2^Rx_DIV
constexpr RegisterField MSx_DIVBY4{2, 2};                // offset 2 of an output MultiSynth: 11 divides by 4
constexpr uint8_t kMs6P1 = 90, kMs7P1 = 91, kR6R7Div = 92;
constexpr uint8_t kSpreadSpectrumFirst = 149, kSpreadSpectrumLast = 161;
constexpr RegisterField SSC_EN{7, 1};  // register 149
constexpr uint8_t kVcxoFirst = 162, kVcxoLast = 164;
constexpr uint8_t kClk0InitialPhaseOffset = 165;  // CLK0 .. CLK5: 165 .. 170
constexpr uint8_t kClk5InitialPhaseOffset = 170;
constexpr uint8_t kPllReset = 177;
constexpr RegisterField PLLB_RST{7, 1};
constexpr RegisterField PLLA_RST{5, 1};
constexpr uint8_t kCrystalLoad = 183;
constexpr RegisterField XTAL_CL{6, 2};
constexpr RegisterField XTAL_CL_RESERVED{0, 6};  // the map demands 010010 here
constexpr uint32_t kXtalClReservedValue = 0x12;
constexpr uint8_t kFanoutEnable = 187;
}  // namespace si5351_reg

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
  // The oscillator changed: CLK0 is traced again if it runs (or its state changed).
  void reference_changed();
  bool initialising() const;

 private:
  using PllParams = std::array<uint8_t, 8>;  // registers 26..33 or 34..41

  void write_register(uint8_t n, uint8_t v);
  uint8_t read_register(uint8_t n) const;
  Clk0Output compute() const;
  // The frequency of PLL A (pll 0) or B (pll 1) in Hz, or the reason it has none.
  bool pll_hz(int pll, double* hz, std::string* why) const;
  void update_output(bool reference_changed = false);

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
