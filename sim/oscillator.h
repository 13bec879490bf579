// The board's one 10 MHz oscillator, a VCXO: it drives GPIO15 (the PWM
// divider's input) and the Si5351's reference input, and the loop's control
// voltage on GPIO26 steers it.
//
// Its frequency is the nominal (`osc HZ`) with an error in parts per billion:
// the offset (`osc offset PPB`), the drift since it was set (`osc drift PPB per
// HOUR`) and the pull of the control voltage, kGainPpbPerVolt for each volt
// above kCentreVolts. Offset 0 at 2.4 V is on frequency (docs/scenarios.md).
#pragma once
#include <optional>
#include <string>
#include <variant>

#include "sim/device.h"
#include "sim/scenario.h"
#include "sim/time.h"

namespace sim {

// `osc HZ`: the nominal frequency.
struct OscFrequency {
  double hz;
};
// `osc offset PPB`
struct OscOffset {
  double ppb;
};
// `osc drift PPB per HOUR`
struct OscDrift {
  double ppb_per_hour;
};
using OscAction = std::variant<OscFrequency, OscOffset, OscDrift>;

std::optional<OscAction> parse_osc_action(const DeviceLine& l, std::string* err);

class Oscillator : public Device {
 public:
  static constexpr double kNominalHz = 10e6;
  static constexpr double kCentreVolts = 2.4;
  // 10 ppm a volt: +-25 ppm over the loop's 0..5 V, the pull of a common 5 V
  // 10 MHz VCXO.
  static constexpr double kGainPpbPerVolt = 10000;
  static constexpr double kMaxOffsetPpb = 10000;
  static constexpr double kMaxDriftPpbPerHour = 1000;
  static constexpr double kMaxHz = 62.5e6;  // what GPIO15's input takes

  explicit Oscillator(Board& board) : Device(board) {}

  double nominal_hz() const { return nominal_hz_; }
  bool running() const { return nominal_hz_ > 0; }
  // The error without the control voltage's pull, at time t: the offset and
  // the drift since the offset was last set.
  double free_ppb(Nanos t) const;
  double drift_ppb_per_hour() const { return drift_ppb_per_hour_; }
  // The error now, the control voltage's pull included.
  double error_ppb() const;
  // The frequency it puts out now (0 while stopped).
  double hz() const;
  // The control voltage at which it puts out `want_hz` at time t.
  double cancelling_volts(double want_hz, Nanos t) const;

  // Scenario lines, also for tests.
  void set_nominal(double hz);
  void set_offset(double ppb);
  void set_drift(double ppb_per_hour);

  void apply(const OscAction& a);

 private:
  // Tells what the oscillator feeds, after the loop has taken note of the moment.
  template <class F>
  void change(F&& f);

  double nominal_hz_ = kNominalHz;
  double offset_ppb_ = 0;    // at offset_set_at_
  Nanos offset_set_at_ = 0;
  double drift_ppb_per_hour_ = 0;
};

}  // namespace sim
