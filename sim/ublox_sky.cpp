// The sky as the receiver sees it: the cold start, what the scenario set, and
// the time pulse that follows from them.
#include "sim/ublox_receiver.h"

#include "sim/board.h"

namespace sim {

namespace {

// Cold start: the time after about 5 s, satellites from 8 s rising to 9 by 30 s,
// GNSS time valid a little after.
constexpr Nanos kTimeKnownAfter = 5 * kNsPerSecond;
constexpr Nanos kFirstSatAfter = 8 * kNsPerSecond;
constexpr Nanos kAllSatsAfter = 30 * kNsPerSecond;
constexpr Nanos kTimeValidAfter = 32 * kNsPerSecond;
constexpr int kColdStartSats = 9;
constexpr uint64_t kDefaultUtc = 12 * 3600;  // 12:00:00 at the start of the timeline

int default_sats(Nanos since_boot) {
  if (since_boot < kFirstSatAfter) return 0;
  if (since_boot >= kAllSatsAfter) return kColdStartSats;
  return static_cast<int>(1 + (since_boot - kFirstSatAfter) * (kColdStartSats - 1) /
                                  (kAllSatsAfter - kFirstSatAfter));
}

}  // namespace

// The cold start takes its time; a sky set by the scenario is taken as settled
// from the first line, its time known at once.
bool UbloxReceiver::sky_given() const { return sats_override_ >= 0 || fix_override_ >= 0 || utc_override_ >= 0; }

int UbloxReceiver::satellites() const {
  if (sats_override_ >= 0) return sats_override_;
  return knows_time() ? default_sats(since_boot()) : 0;
}

bool UbloxReceiver::knows_time() const { return sky_given() || since_boot() >= kTimeKnownAfter; }

bool UbloxReceiver::has_fix() const {
  if (!knows_time()) return false;  // no position is reported before the time is known
  if (fix_override_ >= 0) return fix_override_ == 1;
  return satellites() >= 3;  // automatic 2D/3D: three satellites give a 2D fix
}

bool UbloxReceiver::time_valid() const {
  if (!powered_ || !knows_time() || !has_fix()) return false;
  return sky_given() || since_boot() >= kTimeValidAfter;
}

uint64_t UbloxReceiver::utc_seconds() const {
  if (utc_override_ >= 0) {
    return static_cast<uint64_t>(utc_override_) + (board_.now() - utc_set_at_) / kNsPerSecond;
  }
  return kDefaultUtc + board_.now() / kNsPerSecond;
}

bool UbloxReceiver::time_pulse_locked() const { return powered_ && tp_.active && tp_.lock_gnss && time_valid(); }

double UbloxReceiver::time_pulse_hz() const {
  if (!powered_ || !tp_.active) return 0;
  bool locked_set = time_pulse_locked() && tp_.locked_other_set;
  double duty = locked_set ? tp_.duty_locked : tp_.duty;
  if (duty <= 0) return 0;  // a pulse of no length is no pulse
  return locked_set ? tp_.hz_locked : tp_.hz;
}

double UbloxReceiver::time_pulse_duty() const {
  if (time_pulse_hz() == 0) return 0;
  return time_pulse_locked() && tp_.locked_other_set ? tp_.duty_locked : tp_.duty;
}

}  // namespace sim
