#include "sim/ws2812_led.h"

#include "sim/board.h"
#include "sim/costs.h"

namespace sim {

void Ws2812Led::receive(const uint8_t* bytes, size_t n) {
  // The bytes are known once they are all out: they began that long ago.
  if (VcdWriter* v = board_.vcd()) v->ws2812(board_.now() - n * 8 * cost::kLedBitTime, bytes, n);
  if (n < 3) return;  // an incomplete frame does not latch
  rgb_ = (uint32_t{bytes[0]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[2];
  board_.trace().led(board_.now(), bytes[0], bytes[1], bytes[2]);
}

}  // namespace sim
