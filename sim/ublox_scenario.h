// The scenario's `gps` lines, one struct each (docs/scenarios.md, "gps").
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/scenario.h"
#include "sim/time.h"

namespace sim {

// The receiver's sky, its faults, replays.
struct GpsSats {
  int count;      // from then on
  int delta = 0;  // `gps sats +N` / `-N`: this many more or fewer than in use then (count unused)
};
struct GpsUtc {
  int64_t seconds_of_day;
};
struct GpsFix {
  bool on;
};
struct GpsSilent {};
struct GpsResume {};
struct GpsNolf {};
struct GpsCut {};
struct GpsEmpty {};
enum class GpsAckMode { kOn, kOff, kNak, kLate, kInterleave };
struct GpsAck {
  GpsAckMode mode;
  Nanos late = 0;  // kLate: how long after the frame
};
struct GpsRaw {
  std::vector<uint8_t> bytes;
};
struct GpsLog {
  std::string path;            // as found, beside the scenario
  std::vector<uint8_t> bytes;  // the file, read when the scenario is
  bool raw = false;            // byte for byte, rather than second by second
};
struct GpsLogOff {};
using GpsAction = std::variant<GpsSats, GpsUtc, GpsFix, GpsSilent, GpsResume, GpsNolf, GpsCut, GpsEmpty,
                               GpsAck, GpsRaw, GpsLog, GpsLogOff>;

std::optional<GpsAction> parse_gps_action(const DeviceLine& l, std::string* err);

}  // namespace sim
