// The acknowledgement wait when the receive ring is already full as it begins:
// found by the matcher's fuzz target (tests/fuzz/fuzz_ubx_ack.cpp).
#include <Arduino.h>
#include <gtest/gtest.h>

#include <string>

#include "getUBX_ACK.h"
#include "host/serial_hooks.h"
#include "support/unit_board.h"

namespace {

TEST(AckWait, BeginningWithAFullRingStillReadsTheByteThatComesNext) {
  // 31 bytes of text fill the ring before the wait begins at 43.1 ms; the ACK-ACK
  // of CFG-NAV5 follows them on the wire, its first byte arriving at 43.33 ms.
  // The wait drains the ring at once, so that byte finds room. (The clock used to
  // take the wait's t0 = millis() and its first look at millis() for a polling
  // loop and jump to that byte, which then found the ring still full.)
  auto& ub = test::fresh_board("gps silent\n", sim::seconds(3));
  Serial1.begin(9600);
  const uint8_t ack[10] = {0xB5, 0x62, 0x05, 0x01, 0x02, 0x00, 0x06, 0x24, 0x32, 0x5B};
  std::string stream(31, 'A');
  stream.append(reinterpret_cast<const char*>(ack), sizeof ack);
  ub.board->advance_to(sim::ms(10));
  ub.board->uart().send(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), 9600);
  ub.board->advance_to(sim::us(43100));

  const uint8_t msg[4] = {0xB5, 0x62, 0x06, 0x24};
  EXPECT_TRUE(getUBX_ACK::get_ACK(msg));
  EXPECT_FALSE(host::serial1_overflowed());
}

}  // namespace
