// The firmware's functions the reader targets call, compiled in a file of their
// own (firmware_calls.cpp): they are defined in the firmware's headers, so every
// file that calls one makes its own copy, and the copy in a target's file would
// lack the comparison tracing the firmware is built with (tests/fuzz/CMakeLists.txt).
#pragma once
#include <Arduino.h>

#include <cstdint>

namespace fuzz {

void gga_sats(int& count, String& time);  // getGPSData::sats
bool ubx_get_ack(const uint8_t* msg);     // getUBX_ACK::get_ACK

}  // namespace fuzz
