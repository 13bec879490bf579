// Sends one UBX message and waits for its acknowledgement, up to five times.
#pragma once
#include <Arduino.h>
#include "getUBX_ACK.h"

namespace SendUBX {

inline bool sendUBXBuf(const uint8_t* MSG, uint8_t len) {
  for (int attempt = 0; attempt < 5; attempt++) {
    for (int i = 0; i < len; i++) Serial1.write(MSG[i]);
    if (getUBX_ACK::get_ACK(MSG)) return true;
  }
  return false;
}

}  // namespace SendUBX
