// What the files of the receiver model share: its port's rate, the sky it
// sees and the NMEA checksum. Not for use outside the model.
#pragma once
#include <cstdint>
#include <string>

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


// "$" + body + "*" + its checksum.
std::string nmea(const std::string& body);

}  // namespace sim::ublox
