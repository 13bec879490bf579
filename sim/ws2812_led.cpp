#include "sim/ws2812_led.h"

#include "sim/board.h"

namespace sim {

void Ws2812Led::receive(const uint8_t* bytes, size_t n) {
  if (n < 3) return;  // an incomplete frame does not latch
  rgb_ = (uint32_t{bytes[0]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[2];
  board_.trace().led(board_.now(), bytes[0], bytes[1], bytes[2]);
}

}  // namespace sim
