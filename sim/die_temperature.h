// The RP2040's temperature sensor behind ADC input 4.
//
// Left alone, the die warms from room temperature at the first power-up towards
// its running temperature. `temp CELSIUS` and `temp ramp CELSIUS over DURATION`
// take over from their time on (docs/scenarios.md).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "sim/device.h"
#include "sim/ramp.h"
#include "sim/time.h"

namespace sim {

using TempAction = LevelAction;

std::optional<TempAction> parse_temp_action(const DeviceLine& l, std::string* err);

class DieTemperature : public Device {
 public:
  static constexpr double kMinCelsius = -40.0;  // what a scenario may ask for
  static constexpr double kMaxCelsius = 125.0;
  static constexpr double kRoomCelsius = 25.0;
  static constexpr double kRunningCelsius = 35.0;
  static constexpr Nanos kWarmUpTime = 60 * kNsPerSecond;  // time constant of the warm-up
  // The sensor: 0.706 V at 27 C, falling 1.721 mV per degree, read against the
  // board's 3.3 V reference.
  static constexpr float kSensorVolts27 = 0.706f;
  static constexpr float kSensorSlope = 0.001721f;
  static constexpr float kAdcReference = 3.3f;

  explicit DieTemperature(Board& board) : Device(board) {}

  // The 12-bit reading of the sensor now.
  uint16_t raw() { return raw_for(celsius()); }
  // The die's temperature now.
  double celsius() const;
  // The reading whose conversion by the platform (single precision, the board's
  // reference) comes nearest to `celsius`.
  static uint16_t raw_for(double celsius);
  // What the platform's conversion makes of a reading.
  static float celsius_of(int raw, float vref = kAdcReference);

  // Scenario lines, also for tests.
  void hold(double celsius);
  void ramp_to(double celsius, Nanos duration);

  void apply(const TempAction& a);

 private:
  ScenarioLevel level_;
};

}  // namespace sim
