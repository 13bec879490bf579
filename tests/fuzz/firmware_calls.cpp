/*
 * Forwards the fuzz targets' calls to the firmware's readers, passing arguments through unchanged.
 */
#include "firmware_calls.h"

#include "getGPSData.h"
#include "getUBX_ACK.h"

namespace fuzz {

void gga_sats(int& count, String& time) { getGPSData::sats(count, time); }
bool ubx_get_ack(const uint8_t* msg) { return getUBX_ACK::get_ACK(msg); }

}  // namespace fuzz
