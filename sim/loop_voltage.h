// The loop control voltage on GPIO26 (ADC input 0), through the board's divider.
//
// Left alone, it behaves as the board's control loop does: while the receiver's
// time pulse is not yet at the loop's 100 kHz, or GPIO14 (the oscillator divided
// down) is not near 100 kHz, the loop hunts, the voltage jumping between the low
// and the high side of its range. Once both are there the voltage settles, with
// the time constant kSettleTime, on the voltage that brings the oscillator onto
// frequency, and follows it as the oscillator drifts; where that voltage lies
// beyond 0..5 V the loop runs into that rail and rests there. A little noise
// rides on it. Scenario lines take over from their time on: `vc VOLTS` and
// `vc ramp VOLTS over DURATION` the level (the oscillator follows it), `vc noise
// MV` the noise (docs/scenarios.md).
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
  static constexpr double kSetPoint = 2.4;          // V: the oscillator's centre, on frequency at offset 0
  static constexpr double kSettledNoise = 0.002;    // V peak, far inside the firmware's band
  static constexpr double kLockedPulseHz = 100e3;   // the loop compares the divider output with it
  static constexpr double kRateWindow = 1e-3;       // what the loop takes for 100 kHz, either signal
  static constexpr Nanos kHuntStep = 1700 * kNsPerMs;  // how long the hunting loop stays on one side
  static constexpr Nanos kSettleTime = 3 * kNsPerSecond;  // time constant of the settling
  static constexpr Nanos kLockCheck = 100 * kNsPerMs;     // how often the loop looks at the pulse
  static constexpr double kSettledConstants = 746;        // time constants after which exp(-t) is 0

  explicit LoopVoltage(Board& board) : Device(board) {}

  // The 12-bit conversion of the voltage now: the voltage with this reading's
  // noise, divided by the volts per count, rounded and kept within 0..4095.
  uint16_t count();
  // The voltage now, without noise.
  double volts() const;
  // Whether the loop has both signals at 100 kHz and steers the oscillator
  // (default behaviour only); locked() when the voltage it steers to is within
  // 0..5 V, so that it settles.
  bool engaged() const { return engaged_; }
  bool locked() const;
  // The oscillator is about to change: the voltage goes on from where it is.
  void oscillator_changing();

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
  // Where the loop steers to at t: the cancelling voltage, or the rail beyond it.
  double target_volts(Nanos t) const;
  double next_noise();  // uniform in [-1, 1)

  // What the scenario says.
  ScenarioLevel level_;
  bool noise_set_ = false;
  double noise_volts_ = 0;

  // The default loop.
  bool powered_ = false;
  uint64_t generation_ = 0;  // checks of an earlier power-up are dropped
  bool engaged_ = false;
  Nanos anchor_t_ = 0;            // the settling runs from this voltage at this time
  double anchor_volts_ = kSetPoint;
  double want_osc_hz_ = 0;        // the oscillator's frequency that puts GPIO14 at 100 kHz

  uint64_t draws_ = 0;  // noise values drawn so far
};

}  // namespace sim
