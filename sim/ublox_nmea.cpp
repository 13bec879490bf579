// The NMEA sentences the receiver writes, from its sky.
#include "sim/ublox_receiver.h"

#include <algorithm>
#include <cstdio>

#include "sim/board.h"
#include "sim/ublox_parts.h"

namespace sim {

namespace {

std::string hdop_text(int sats) {
  static const char* const kHdop[] = {"9.99", "9.99", "9.99", "3.10", "2.05", "1.58",
                                      "1.32", "1.15", "1.01", "0.87", "0.79"};
  return kHdop[sats < 0 ? 0 : sats > 10 ? 10 : sats];
}

}  // namespace

namespace ublox {

std::string nmea(const std::string& body) {
  uint8_t cs = 0;
  for (char c : body) cs ^= static_cast<uint8_t>(c);
  char tail[6];
  snprintf(tail, sizeof tail, "*%02X", cs);
  return "$" + body + tail;
}

}  // namespace ublox

using ublox::civil_from_days;
using ublox::kBaseDay;
using ublox::kSky;
using ublox::kSkySize;
using ublox::nmea;
using ublox::SkySat;

std::string UbloxReceiver::sentence(Sentence s) const {
  char time[16] = "", date[8] = "";
  if (knows_time()) {
    uint64_t u = utc_seconds();
    uint64_t day = u % 86400;
    snprintf(time, sizeof time, "%02u%02u%02u.00", static_cast<unsigned>(day / 3600),
             static_cast<unsigned>(day / 60 % 60), static_cast<unsigned>(day % 60));
    int y, m, d;
    civil_from_days(kBaseDay + static_cast<int64_t>(u / 86400), &y, &m, &d);
    snprintf(date, sizeof date, "%02d%02d%02d", d, m, y % 100);
  }
  bool fix = has_fix();
  int sats = satellites();
  char buf[160];
  switch (s) {
    case kGga:
      if (fix) {
        snprintf(buf, sizeof buf, "GPGGA,%s,4717.11399,N,00833.91590,E,1,%02d,%s,499.6,M,48.0,M,,", time,
                 sats, hdop_text(sats).c_str());
      } else {
        snprintf(buf, sizeof buf, "GPGGA,%s,,,,,0,%02d,99.99,,,,,,", time, sats);
      }
      return nmea(buf);
    case kGll:
      if (fix) {
        snprintf(buf, sizeof buf, "GPGLL,4717.11399,N,00833.91590,E,%s,A,A", time);
      } else {
        snprintf(buf, sizeof buf, "GPGLL,,,,,%s,V,N", time);
      }
      return nmea(buf);
    case kGsa: {
      std::string body = fix ? (sats >= 4 ? "GPGSA,A,3" : "GPGSA,A,2") : "GPGSA,A,1";
      for (int i = 0; i < 12; ++i) {
        body += ',';
        if (fix && i < sats && i < kSkySize) body += (kSky[i].prn < 10 ? "0" : "") + std::to_string(kSky[i].prn);
      }
      body += fix ? ",1.95," + hdop_text(sats) + ",1.67" : ",99.99,99.99,99.99";
      return nmea(body);
    }
    case kGsv: {
      // Those in use, and a few more that are not tracked yet.
      int in_view = sats == 0 ? 0 : std::min(sats + 3, kSkySize);
      int parts = in_view == 0 ? 1 : (in_view + 3) / 4;
      std::string out;
      for (int p = 0; p < parts; ++p) {
        snprintf(buf, sizeof buf, "GPGSV,%d,%d,%02d", parts, p + 1, in_view);
        std::string body = buf;
        for (int i = p * 4; i < std::min(in_view, p * 4 + 4); ++i) {
          const SkySat& k = kSky[i];
          snprintf(buf, sizeof buf, ",%02d,%02d,%03d,", k.prn, k.elev, k.azim);
          body += buf;
          if (i < sats) body += std::to_string(k.cno);
        }
        if (!out.empty()) out += '\n';
        out += nmea(body);
      }
      return out;
    }
    case kRmc:
      if (fix) {
        snprintf(buf, sizeof buf, "GPRMC,%s,A,4717.11399,N,00833.91590,E,0.004,,%s,,,A", time, date);
      } else {
        snprintf(buf, sizeof buf, "GPRMC,%s,V,,,,,,,%s,,,N", time, date);
      }
      return nmea(buf);
    case kVtg:
      return nmea(fix ? "GPVTG,,T,,M,0.004,N,0.008,K,A" : "GPVTG,,,,,,,,,N");
    default:
      return "";
  }
}

}  // namespace sim
