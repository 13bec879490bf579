/*
 * Keeps pairs of wall and virtual time in a deque and takes the speed as the slope between the
 * oldest and the newest: see() adds and trims pairs, reached() divides, words() formats.
 */
#include "tools/skyref-sim/speed_meter.h"

#include <cstdio>

namespace skyref {

namespace {
constexpr auto kWindow = std::chrono::seconds(3);
// Less than this of the wall clock says nothing yet.
constexpr auto kEnough = std::chrono::milliseconds(500);

std::string factor(double x) {
  char buf[32];
  // Fewer decimals as the factor grows: 3210.4 gives "3210", 45.67 gives "45.7" and 0.123 gives
  // "0.12".
  if (x >= 100) {
    snprintf(buf, sizeof buf, "%.0f", x);
  } else if (x >= 10) {
    snprintf(buf, sizeof buf, "%.1f", x);
  } else {
    snprintf(buf, sizeof buf, "%.2g", x);
  }
  return buf;
}
}  // namespace

void SpeedMeter::see(Clock::time_point wall, uint64_t virtual_us) {
  if (!samples_.empty() && virtual_us == samples_.back().virtual_us) return;
  if (!samples_.empty() && virtual_us < samples_.back().virtual_us) samples_.clear();  // a new start
  // The trim that follows drops the oldest pair only while the second is itself 3 s old, so the
  // span covers the window and two pairs remain.
  samples_.push_back({wall, virtual_us});
  while (samples_.size() > 2 && wall - samples_[1].wall >= kWindow) samples_.pop_front();
}

double SpeedMeter::reached() const {
  if (samples_.size() < 2) return -1;
  auto wall = samples_.back().wall - samples_.front().wall;
  if (wall < kEnough) return -1;
  double virt = static_cast<double>(samples_.back().virtual_us - samples_.front().virtual_us) / 1e6;
  return virt / std::chrono::duration<double>(wall).count();
}

std::string SpeedMeter::words(double asked, double reached) {
  char asked_text[32];
  snprintf(asked_text, sizeof asked_text, "%g", asked);
  return std::string("speed ") + asked_text + "x, reached " + (reached < 0 ? "..." : factor(reached) + "x");
}

}  // namespace skyref
