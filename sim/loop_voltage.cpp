#include "sim/loop_voltage.h"

#include <cmath>

#include "sim/board.h"
#include "sim/hardware_map.h"

namespace sim {

namespace {

constexpr const char* kUsage =
    "`vc VOLTS` (0 to 5), `vc ramp VOLTS over DURATION` (such as `vc ramp 2.4 over 2s`) or "
    "`vc noise MV` (peak millivolts, 0 to 5000)";

// splitmix64: a small, well-mixed sequence, so that runs repeat exactly.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double unit_interval(uint64_t x) { return static_cast<double>(mix(x) >> 11) * 0x1.0p-53; }

constexpr uint64_t kNoiseSeed = 0x5EED0026ull;
constexpr uint64_t kHuntSeed = 0x4C0CCull;

}  // namespace

std::optional<VcAction> parse_vc_action(const DeviceLine& a, std::string* err) {
  if (a.verb == "noise") {
    double mv;
    if (a.args.size() != 1 || !parse_real(a.args[0], &mv)) {
      *err = expected(a, kUsage);
      return std::nullopt;
    }
    if (mv < 0 || mv > 5000) {
      *err = "`vc noise " + a.args[0] + "`: " + a.args[0] +
             " mV is out of range; the peak noise goes from 0 to 5000 mV";
      return std::nullopt;
    }
    return VcNoise{mv};
  }
  static const LevelWords kWords{"the loop voltage", "V", 0.0, LoopVoltage::kMaxVolts, kUsage};
  std::optional<LevelAction> level = parse_level_words(a, kWords, err);
  if (!level) return std::nullopt;
  return std::visit([](const auto& x) { return VcAction{x}; }, *level);
}

void LoopVoltage::apply(const VcAction& a) {
  std::visit(Overloaded{
                 [&](const VcNoise& n) { set_noise(n.millivolts / 1000.0); },
                 [&](const LevelHold& h) { level_.apply(h, volts(), board_.now()); },
                 [&](const LevelRamp& r) { level_.apply(r, volts(), board_.now()); },
             },
             a);
}

void LoopVoltage::hold(double volts) { level_.hold(volts); }

void LoopVoltage::ramp_to(double volts, Nanos duration) {
  level_.ramp(this->volts(), volts, board_.now(), duration);
}

void LoopVoltage::set_noise(double peak_volts) {
  noise_set_ = true;
  noise_volts_ = peak_volts;
}

double LoopVoltage::volts() const {
  Nanos t = board_.now();
  return level_.taken() ? level_.at(t) : default_volts(t);
}

double LoopVoltage::target_volts(Nanos t) const {
  double v = board_.osc().cancelling_volts(want_osc_hz_, t);
  return v < 0 ? 0 : v > kMaxVolts ? kMaxVolts : v;
}

bool LoopVoltage::locked() const {
  if (!engaged_) return false;
  double v = board_.osc().cancelling_volts(want_osc_hz_, board_.now());
  return v >= 0 && v <= kMaxVolts;
}

double LoopVoltage::default_volts(Nanos t) const {
  if (engaged_) {
    // A loop that tracks a steady drift without lag: the distance to where it
    // steers decays from the anchor on.
    double left = static_cast<double>(t - anchor_t_) / static_cast<double>(kSettleTime);
    // Past 746 time constants (37 minutes) exp() gives exactly 0, by its slow
    // underflow path, and the loop sits on its target.
    if (left > kSettledConstants) return target_volts(t);
    return target_volts(t) + (anchor_volts_ - target_volts(anchor_t_)) * std::exp(-left);
  }
  // Hunting: one side of the set point, then the other, each time somewhat
  // differently far (0.9 to 1.7 V) away, so that each reading a second apart is
  // well away from what the firmware has smoothed.
  uint64_t step = t / kHuntStep;
  double side = (step & 1) ? 1.0 : -1.0;
  return kSetPoint + side * (0.9 + 0.8 * unit_interval(kHuntSeed + step));
}

double LoopVoltage::next_noise() { return 2.0 * unit_interval(kNoiseSeed + draws_++) - 1.0; }

uint16_t LoopVoltage::count() {
  double peak = noise_set_ ? noise_volts_ : level_.taken() ? 0.0 : kSettledNoise;
  double v = volts();
  if (peak > 0) v += peak * next_noise();
  double c = std::round(v / board_design::kVoltsPerCount);
  return static_cast<uint16_t>(c < 0 ? 0 : c > 4095 ? 4095 : c);
}

void LoopVoltage::oscillator_changing() {
  if (!engaged_ || level_.taken()) return;
  anchor_volts_ = default_volts(board_.now());
  anchor_t_ = board_.now();
}

void LoopVoltage::look_at_pulse(uint64_t generation) {
  if (generation != generation_ || !powered_ || level_.taken()) return;
  auto near_rate = [](double hz) { return std::fabs(hz - kLockedPulseHz) <= kLockedPulseHz * kRateWindow; };
  const PwmBlock::Output div = board_.pwm().output();
  const Oscillator& osc = board_.osc();
  const double gpio14_hz = div.in_hz > 0 ? div.out_hz * osc.hz() / div.in_hz : 0;
  if (near_rate(board_.gps().time_pulse_hz()) && near_rate(gpio14_hz)) {
    const double want = kLockedPulseHz * div.in_hz / div.out_hz;
    if (!engaged_ || want != want_osc_hz_) {
      // From the voltage as it is now: hunting, or settling on the old divider.
      anchor_volts_ = default_volts(board_.now());
      anchor_t_ = board_.now();
      want_osc_hz_ = want;
      engaged_ = true;
    }
  } else {
    engaged_ = false;
  }
  // The loop's state shows only in the ADC's conversions and the oscillator's
  // rate, which no look of the firmware sees.
  board_.schedule_unseen(board_.now() + kLockCheck, [this, generation] { look_at_pulse(generation); });
}

void LoopVoltage::power_on() {
  powered_ = true;
  engaged_ = false;
  uint64_t gen = ++generation_;
  board_.schedule_unseen(board_.now() + kLockCheck, [this, gen] { look_at_pulse(gen); });
}

void LoopVoltage::power_off() {
  powered_ = false;
  engaged_ = false;
}

}  // namespace sim
