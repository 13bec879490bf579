// The loop control voltage on GPIO26 (ADC input 0), through the board's divider.
//
// Left alone, it behaves as the board's control loop does: while the receiver's
// time pulse is not yet at the loop's 100 kHz the loop hunts, the voltage jumping
// between the low and the high side of its range; once the pulse is there the
// voltage settles on the set point with a little noise. Scenario lines take over
// from their time on: `vc VOLTS` and `vc ramp VOLTS over DURATION` the level,
// `vc noise MV` the noise (docs/scenarios.md).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "sim/device.h"
#include "sim/ramp.h"
#include "sim/time.h"

namespace sim {

// `vc noise MV`
struct VcNoise {
  double millivolts;
};
using VcAction = std::variant<LevelHold, LevelRamp, VcNoise>;

std::optional<VcAction> parse_vc_action(const DeviceLine& l, std::string* err);

class LoopVoltage : public Device {
 public:
  static constexpr double kMaxVolts = 5.0;          // what the divider takes
  static constexpr double kSetPoint = 2.4;          // V: the oscillator on frequency
  static constexpr double kSettledNoise = 0.002;    // V peak, far inside the firmware's band
  static constexpr double kLockedPulseHz = 100e3;   // the loop compares the divider output with it
  static constexpr Nanos kHuntStep = 1700 * kNsPerMs;  // how long the hunting loop stays on one side
  static constexpr Nanos kSettleTime = 3 * kNsPerSecond;  // time constant of the settling
  static constexpr Nanos kLockCheck = 100 * kNsPerMs;     // how often the loop looks at the pulse

  explicit LoopVoltage(Board& board) : Device(board) {}

  // The 12-bit conversion of the voltage now: the voltage with this reading's
  // noise, divided by the volts per count, rounded and kept within 0..4095.
  uint16_t count();
  // The voltage now, without noise.
  double volts() const;
  // Whether the voltage is settling on the time pulse now (default behaviour only).
  bool locked() const { return locked_; }

  // Scenario lines, also for tests: hold a voltage, ramp from the present one,
  // set the peak noise.
  void hold(double volts);
  void ramp_to(double volts, Nanos duration);
  void set_noise(double peak_volts);

  void apply(const VcAction& a);
  void power_on() override;
  void power_off() override;

 private:
  double default_volts(Nanos t) const;
  void look_at_pulse(uint64_t generation);
  double next_noise();  // uniform in [-1, 1)

  // What the scenario says.
  ScenarioLevel level_;
  bool noise_set_ = false;
  double noise_volts_ = 0;

  // The default loop.
  bool powered_ = false;
  uint64_t generation_ = 0;  // checks of an earlier power-up are dropped
  bool locked_ = false;
  Nanos locked_at_ = 0;
  double volts_at_lock_ = kSetPoint;

  uint64_t draws_ = 0;  // noise values drawn so far
};

}  // namespace sim
