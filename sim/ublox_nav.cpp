// The UBX navigation output a client may ask for with CFG-MSG (gpsd does when
// it takes the receiver for a u-blox): NAV-PVT from the same sky as the NMEA
// sentences, the same place and time.
#include "sim/ublox_receiver.h"

#include "sim/board.h"
#include "sim/ublox_parts.h"

namespace sim {

using ublox::put_le;

namespace {

constexpr uint32_t kLeapSeconds = 18;  // GPS time ahead of UTC
constexpr int32_t kLat = 472852332;    // 47 deg 17.11399 min N, in 1e-7 deg
constexpr int32_t kLon = 85652650;     // 8 deg 33.91590 min E
constexpr int32_t kMslMm = 499600;
constexpr int32_t kGeoidMm = 48000;

}  // namespace

uint32_t UbloxReceiver::gps_time_of_week_ms() const {
  if (!knows_time()) return 0;
  uint64_t days = static_cast<uint64_t>(ublox::kBaseDay) + utc_seconds() / 86400;
  uint64_t since_sunday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  uint64_t s = (since_sunday * 86400 + utc_seconds() % 86400 + kLeapSeconds) % (7 * 86400);
  return static_cast<uint32_t>(s * 1000);
}

std::vector<uint8_t> UbloxReceiver::nav_pvt_payload() const {
  std::vector<uint8_t> p(92, 0);
  put_le(p, 0, gps_time_of_week_ms(), 4);
  const bool fix = has_fix();
  const int sats = satellites();
  if (knows_time()) {
    uint64_t u = utc_seconds();
    int y, m, d;
    ublox::civil_from_days(ublox::kBaseDay + static_cast<int64_t>(u / 86400), &y, &m, &d);
    put_le(p, 4, static_cast<uint32_t>(y), 2);
    p[6] = static_cast<uint8_t>(m);
    p[7] = static_cast<uint8_t>(d);
    p[8] = static_cast<uint8_t>(u % 86400 / 3600);
    p[9] = static_cast<uint8_t>(u % 3600 / 60);
    p[10] = static_cast<uint8_t>(u % 60);
    p[11] = time_valid() ? 0x07 : 0x03;  // date and time valid; fully resolved once GNSS time is
    put_le(p, 12, time_valid() ? 20 : 1000000, 4);  // time accuracy, ns
  }
  p[20] = fix ? (sats >= 4 ? 3 : 2) : 0;  // fix type, as GSA says
  p[21] = fix ? 0x01 : 0x00;              // gnssFixOK
  p[23] = static_cast<uint8_t>(sats);
  if (fix) {
    put_le(p, 24, static_cast<uint32_t>(kLon), 4);
    put_le(p, 28, static_cast<uint32_t>(kLat), 4);
    put_le(p, 32, static_cast<uint32_t>(kMslMm + kGeoidMm), 4);
    put_le(p, 36, static_cast<uint32_t>(kMslMm), 4);
    put_le(p, 40, 2500, 4);  // horizontal accuracy, mm
    put_le(p, 44, 3500, 4);  // vertical
    put_le(p, 60, 2, 4);     // ground speed, mm/s
    put_le(p, 68, 100, 4);   // speed accuracy
    put_le(p, 72, 18000000, 4);
    put_le(p, 76, 195, 2);   // PDOP 1.95
  } else {
    put_le(p, 40, 0xFFFFFFFFu, 4);
    put_le(p, 44, 0xFFFFFFFFu, 4);
    put_le(p, 76, 9999, 2);
  }
  return p;
}

}  // namespace sim
