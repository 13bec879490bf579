// What the files of the receiver model share: its port's rate, the sky it
// sees and the NMEA checksum. Not for use outside the model.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/hardware_map.h"

namespace sim::ublox {

constexpr uint32_t kBaud = board_design::kReceiverBaud;

// The satellites the receiver can see: PRN, elevation, azimuth, C/N0. The first
// ones are those in use.
struct SkySat {
  int prn, elev, azim, cno;
};
inline constexpr SkySat kSky[] = {
    {23, 72, 118, 44}, {29, 61, 287, 42}, {7, 55, 51, 41},   {8, 47, 203, 40},
    {9, 38, 144, 38},  {18, 33, 316, 37}, {26, 27, 75, 35},  {28, 21, 243, 33},
    {3, 17, 12, 31},   {16, 14, 171, 29}, {27, 11, 298, 27}, {31, 9, 96, 25},
    {5, 6, 227, 22},   {10, 4, 340, 20},  {14, 3, 160, 18},  {21, 2, 30, 16},
};
inline constexpr int kSkySize = static_cast<int>(sizeof kSky / sizeof kSky[0]);


constexpr int64_t kBaseDay = 20809;  // 2026-12-22, days since 1970-01-01

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
inline void civil_from_days(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

// "$" + body + "*" + its checksum.
std::string nmea(const std::string& body);
std::string nmea(const char* body, size_t n);

// `bytes` bytes of v at p[o] on, least significant first, as UBX payloads carry
// their numbers.
inline void put_le(std::vector<uint8_t>& p, size_t o, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[o + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A whole UBX frame: sync, class, id, length, payload, checksum.
std::vector<uint8_t> ubx_frame(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload);

// Navigation messages it can put out on CFG-MSG's asking (class 0x01).
constexpr uint8_t kNavClass = 0x01;
constexpr uint8_t kNavPvt = 0x07;
constexpr uint8_t kNavEoe = 0x61;

}  // namespace sim::ublox
