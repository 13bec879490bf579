/*
 * Parses `osc` lines into one of three actions and works out the frequency that results from them.
 * apply() hands an action to its setter, and each setter makes its edit inside change(), which
 * tells the rest of the board. No running error is stored: it is computed on demand from the
 * offset, the time it was set, the drift rate and the present control voltage.
 */
#include "sim/oscillator.h"

#include <cmath>

#include "sim/board.h"

namespace sim {

namespace {

constexpr const char* kUsage =
    "`osc HZ` (the nominal frequency, 0 to 62500000; 0 stops it), `osc offset PPB` (-10000 to 10000) "
    "or `osc drift PPB per HOUR` (-1000 to 1000)";

constexpr double kNsPerHour = 3600.0 * kNsPerSecond;

}  // namespace

std::optional<OscAction> parse_osc_action(const DeviceLine& a, std::string* err) {
  double v;
  if (a.verb == "offset") {
    if (a.args.size() != 1 || !parse_real(a.args[0], &v)) {
      *err = expected(a, kUsage);
      return std::nullopt;
    }
    if (std::fabs(v) > Oscillator::kMaxOffsetPpb) {
      *err = "`osc offset " + a.args[0] + "`: " + a.args[0] +
             " ppb is out of range; the offset goes from -10000 to 10000 ppb";
      return std::nullopt;
    }
    return OscOffset{v};
  }
  if (a.verb == "drift") {
    if (a.args.size() != 3 || !parse_real(a.args[0], &v) || a.args[1] != "per" || a.args[2] != "hour") {
      *err = expected(a, kUsage);
      return std::nullopt;
    }
    if (std::fabs(v) > Oscillator::kMaxDriftPpbPerHour) {
      *err = "`osc drift " + a.args[0] + " per hour`: " + a.args[0] +
             " ppb per hour is out of range; the drift goes from -1000 to 1000 ppb per hour";
      return std::nullopt;
    }
    return OscDrift{v};
  }
  // Here the number stands in the verb's place, so no arguments may follow. 0 passes, as it means
  // stopped.
  if (!a.args.empty() || !parse_real(a.verb, &v) || v < 0 || v > Oscillator::kMaxHz) {
    *err = expected(a, kUsage);
    return std::nullopt;
  }
  return OscFrequency{v};
}

double Oscillator::free_ppb(Nanos t) const {
  // A time before the offset was set counts as no drift yet. With offset 100 and drift 50, half an
  // hour gives 125 ppb.
  double hours = t > offset_set_at_ ? static_cast<double>(t - offset_set_at_) / kNsPerHour : 0.0;
  return offset_ppb_ + drift_ppb_per_hour_ * hours;
}

double Oscillator::error_ppb() const {
  return free_ppb(board_.now()) + kGainPpbPerVolt * (board_.vc().volts() - kCentreVolts);
}

double Oscillator::hz() const { return running() ? nominal_hz_ * (1 + error_ppb() * 1e-9) : 0.0; }

double Oscillator::cancelling_volts(double want_hz, Nanos t) const {
  // The nominal must not be 0 here. At 10 MHz, wanting 10000050 Hz needs 5000 ppb; if 1000 are
  // there already, the pull supplies 4000, so 2.8 V. The result is not limited to the loop's
  // range.
  double need_ppb = (want_hz / nominal_hz_ - 1) * 1e9;
  return kCentreVolts + (need_ppb - free_ppb(t)) / kGainPpbPerVolt;
}

template <class F>
void Oscillator::change(F&& f) {
  // Must precede f(), after which hz() already answers with the new values.
  board_.vc().oscillator_changing();
  f();
  board_.pwm().update(true);
  board_.si5351().reference_changed();
}

void Oscillator::set_nominal(double hz) {
  change([&] { nominal_hz_ = hz; });
}

void Oscillator::set_offset(double ppb) {
  change([&] {
    offset_ppb_ = ppb;
    offset_set_at_ = board_.now();
  });
}

void Oscillator::set_drift(double ppb_per_hour) {
  // free_ppb() reads all three fields, so it runs before they change: 2 hours at 100 ppb per hour
  // leave an offset of 200.
  change([&] {
    // The drift so far stays in the offset; the new rate counts from now.
    offset_ppb_ = free_ppb(board_.now());
    offset_set_at_ = board_.now();
    drift_ppb_per_hour_ = ppb_per_hour;
  });
}

void Oscillator::apply(const OscAction& a) {
  std::visit(Overloaded{
                 [&](const OscFrequency& f) { set_nominal(f.hz); },
                 [&](const OscOffset& o) { set_offset(o.ppb); },
                 [&](const OscDrift& d) { set_drift(d.ppb_per_hour); },
             },
             a);
}

}  // namespace sim
