/*
 * Supplies the die temperature, from the scenario's level once one has been set and from a warm-up
 * curve until then, and converts between degrees and 12-bit readings.
 */
#include "sim/die_temperature.h"

#include <cmath>

#include "sim/board.h"

namespace sim {

std::optional<TempAction> parse_temp_action(const DeviceLine& a, std::string* err) {
  static const LevelWords kWords{
      "the die temperature", "C", DieTemperature::kMinCelsius, DieTemperature::kMaxCelsius,
      "`temp CELSIUS` (-40 to 125) or `temp ramp CELSIUS over DURATION` (such as `temp ramp 40 over 2s`)"};
  return parse_level_words(a, kWords, err);
}

void DieTemperature::apply(const TempAction& a) { level_.apply(a, celsius(), board_.now()); }

void DieTemperature::hold(double celsius) { level_.hold(celsius); }

void DieTemperature::ramp_to(double celsius, Nanos duration) {
  level_.ramp(this->celsius(), celsius, board_.now(), duration);
}

double DieTemperature::celsius() const {
  Nanos t = board_.now();
  if (level_.taken()) return level_.at(t);
  // Warming since the first power-up; a power cycle of a moment does not cool it.
  double left = static_cast<double>(t) / static_cast<double>(kWarmUpTime);
  // Starts at 25 C and closes in on 35 C: after one time constant, 60 s, it gives about 31.3 C.
  return kRunningCelsius - (kRunningCelsius - kRoomCelsius) * std::exp(-left);
}

float DieTemperature::celsius_of(int raw, float vref) {
  return 27.0f - ((static_cast<float>(raw) * vref / 4096.0f) - kSensorVolts27) / kSensorSlope;
}

uint16_t DieTemperature::raw_for(double celsius) {
  // The sensor's voltage in counts, then whichever neighbour converts nearer.
  double exact = (kSensorVolts27 - (celsius - 27.0) * kSensorSlope) * 4096.0 / kAdcReference;
  double low = std::floor(exact);
  // Stops at 4094 so that the neighbour r + 1 is still a 12-bit reading.
  low = low < 0 ? 0 : low > 4094 ? 4094 : low;
  int r = static_cast<int>(low);
  // For 27 C the exact count is about 876.3; 876 converts to 27.14 C and 877 to 26.67 C, so 876 is
  // returned.
  double below = std::fabs(celsius_of(r) - celsius), above = std::fabs(celsius_of(r + 1) - celsius);
  return static_cast<uint16_t>(above < below ? r + 1 : r);
}

}  // namespace sim
