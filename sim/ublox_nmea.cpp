// The NMEA sentences the receiver writes, from its sky.
#include "sim/ublox_receiver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/board.h"
#include "sim/ublox_parts.h"

namespace sim {

namespace {

// HDOP as text, falling as satellites are added: 4 give "2.05", 8 give "1.01". The count is
// clamped to 0..10, the bounds of the table, so 12 reads as 10.
const char* hdop_text(int sats) {
  static const char* const kHdop[] = {"9.99", "9.99", "9.99", "3.10", "2.05", "1.58",
                                      "1.32", "1.15", "1.01", "0.87", "0.79"};
  return kHdop[sats < 0 ? 0 : sats > 10 ? 10 : sats];
}

// Text built in a fixed buffer: the receiver writes a sentence every second of a
// long run, and printf's parsing of its formats was most of that.
class Body {
 public:
  Body& text(const char* s) {
    while (*s) put(*s++);
    return *this;
  }
  // As "%02d" prints it.
  Body& two_digits(int v) {
    // Out of range for the digit arithmetic below, so snprintf does it: 123 prints as "123" and -5
    // as "-5".
    if (v < 0 || v > 99) {
      char b[16];
      snprintf(b, sizeof b, "%02d", v);
      return text(b);
    }
    put(static_cast<char>('0' + v / 10));
    return put(static_cast<char>('0' + v % 10));
  }
  Body& put(char c) {
    // The buffer is never terminated; n_ alone marks the end, and sentence() passes it on.
    if (n_ < sizeof buf_ - 1) buf_[n_++] = c;  // as snprintf cuts a text at its buffer
    return *this;
  }
  std::string sentence() const { return ublox::nmea(buf_, n_); }

 private:
  char buf_[160];
  size_t n_ = 0;
};

}  // namespace

namespace ublox {

std::string nmea(const std::string& body) { return nmea(body.data(), body.size()); }

// Frames a body given without '$' or '*'. The checksum is the XOR of the body's bytes alone, as
// two upper-case hex digits: "AB" is 0x41 ^ 0x42 = 0x03 and becomes "$AB*03". No line ending is
// added; queue_line does that.
std::string nmea(const char* body, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  uint8_t cs = 0;
  for (size_t i = 0; i < n; ++i) cs ^= static_cast<uint8_t>(body[i]);
  std::string out;
  out.reserve(n + 4);
  out += '$';
  out.append(body, n);
  out += '*';
  out += kHex[cs >> 4];
  out += kHex[cs & 15];
  return out;
}

}  // namespace ublox

using ublox::civil_from_days;
using ublox::kBaseDay;
using ublox::kSky;
using ublox::kSkySize;
using ublox::nmea;
using ublox::SkySat;

// Builds one sentence from the receiver's present state. GSV may come back as several sentences
// joined by '\n', which produce_epoch splits before queueing, so a new multi-part sentence would
// need the same handling there.
std::string UbloxReceiver::sentence(Sentence s) const {
  // "hhmmss.00" and "ddmmyy", empty while the receiver does not know the time.
  char time[16] = "", date[8] = "";
  if (knows_time()) {
    uint64_t u = utc_seconds();
    auto two = [](char* at, unsigned v) {
      at[0] = static_cast<char>('0' + v / 10);
      at[1] = static_cast<char>('0' + v % 10);
    };
    // Seconds into the day: 45296 gives 12, 34 and 56, so "123456.00".
    const unsigned day = static_cast<unsigned>(u % 86400);
    two(time, day / 3600);
    two(time + 2, day / 60 % 60);
    two(time + 4, day % 60);
    // Four bytes, so the terminator is copied along with ".00".
    memcpy(time + 6, ".00", 4);
    // Only RMC carries the date, so the others skip the calendar work.
    if (s == kRmc) {
      int y, m, d;
      civil_from_days(kBaseDay + static_cast<int64_t>(u / 86400), &y, &m, &d);
      snprintf(date, sizeof date, "%02d%02d%02d", d, m, y % 100);
    }
  }
  bool fix = has_fix();
  int sats = satellites();
  char buf[160];
  switch (s) {
    case kGga: {
      Body b;
      b.text("GPGGA,").text(time);
      if (fix) {
        // The position, height and geoid separation repeat kLat, kLon, kMslMm and kGeoidMm of the
        // NAV-PVT payload: 499.6 m is 499600 mm. Change them together, or the two outputs
        // disagree.
        b.text(",4717.11399,N,00833.91590,E,1,").two_digits(sats).put(',').text(hdop_text(sats));
        b.text(",499.6,M,48.0,M,,");
      } else {
        b.text(",,,,,0,").two_digits(sats).text(",99.99,,,,,,");
      }
      return b.sentence();
    }
    case kGll:
      if (fix) {
        snprintf(buf, sizeof buf, "GPGLL,4717.11399,N,00833.91590,E,%s,A,A", time);
      } else {
        snprintf(buf, sizeof buf, "GPGLL,,,,,%s,V,N", time);
      }
      return nmea(buf);
    case kGsa: {
      // Four satellites or more make a 3D fix, fewer a 2D one, the same threshold as the fix type
      // in nav_pvt_payload.
      std::string body = fix ? (sats >= 4 ? "GPGSA,A,3" : "GPGSA,A,2") : "GPGSA,A,1";
      // There are twelve satellite fields whatever the count; the unused ones stay empty, so the
      // DOP values keep their place.
      for (int i = 0; i < 12; ++i) {
        body += ',';
        if (fix && i < sats && i < kSkySize) body += (kSky[i].prn < 10 ? "0" : "") + std::to_string(kSky[i].prn);
      }
      body += fix ? std::string(",1.95,") + hdop_text(sats) + ",1.67" : ",99.99,99.99,99.99";
      return nmea(body);
    }
    case kGsv: {
      // Those in use, and a few more that are not tracked yet.
      int in_view = sats == 0 ? 0 : std::min(sats + 3, kSkySize);
      // Rounds up to four a sentence: 4 satellites in use give 7 in view, if the table has that
      // many, and (7 + 3) / 4 = 2 parts. With none in view one part is still sent, with a count of
      // 00.
      int parts = in_view == 0 ? 1 : (in_view + 3) / 4;
      std::string out;
      for (int p = 0; p < parts; ++p) {
        snprintf(buf, sizeof buf, "GPGSV,%d,%d,%02d", parts, p + 1, in_view);
        // Copied out, because buf is reused for each satellite below.
        std::string body = buf;
        for (int i = p * 4; i < std::min(in_view, p * 4 + 4); ++i) {
          const SkySat& k = kSky[i];
          snprintf(buf, sizeof buf, ",%02d,%02d,%03d,", k.prn, k.elev, k.azim);
          body += buf;
          // A satellite in view but not in use leaves its signal field empty after the comma.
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
        // Time and date do not depend on the fix, so they are filled here as soon as the receiver
        // knows them.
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
