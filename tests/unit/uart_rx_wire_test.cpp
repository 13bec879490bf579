// The UART's RX wire: bytes land one byte time after another, in the order
// sent, cut-ins right after the byte on the wire, however long the wire stays
// busy (its queue lets go of what went by while it never drains).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/board.h"
#include "support/unit_board.h"

namespace {

using sim::Nanos;

struct Landed {
  std::vector<std::pair<uint8_t, Nanos>> bytes;
  sim::Board* board = nullptr;
};

void take(void* p) {
  Landed& l = *static_cast<Landed*>(p);
  uint8_t b;
  while (l.board->uart().rx_fifo_pop(&b)) l.bytes.emplace_back(b, l.board->now());
}

TEST(UartRxWire, BytesLandBackToBackInOrderWithACutInAfterTheByteOnTheWire) {
  test::UnitBoard& ub = test::fresh_board("0s gps silent\n");
  sim::Board& b = *ub.board;
  sim::UartLine& u = b.uart();
  u.enable(9600);
  Landed landed;
  landed.board = &b;
  u.set_rx_interrupt(take, &landed);
  const Nanos bt = u.byte_time(9600);
  const Nanos t0 = b.now();
  constexpr int kChunks = 60, kChunk = 100;
  auto chunk = [](int k) {
    std::vector<uint8_t> c(kChunk);
    for (int i = 0; i < kChunk; ++i) c[i] = static_cast<uint8_t>((k * kChunk + i) % 251);
    return c;
  };
  const std::vector<uint8_t> first = chunk(0);
  u.send(first.data(), first.size(), 9600);
  // Each chunk goes on before the one before has gone: the wire never drains.
  for (int k = 1; k < kChunks; ++k) {
    b.schedule(t0 + (Nanos{kChunk} * k - 50) * bt, [&u, k, chunk] {
      const std::vector<uint8_t> c = chunk(k);
      u.send(c.data(), c.size(), 9600);
    });
  }
  // Half-way through byte 5000 on the wire.
  b.schedule(t0 + 5000 * bt + bt / 2, [&u] {
    const uint8_t xy[] = {'X', 'Y'};
    u.cut_in(xy, 2, 9600);
  });
  b.advance_to(t0 + Nanos{kChunks * kChunk + 10} * bt);

  std::vector<std::pair<uint8_t, Nanos>> expected;
  Nanos t = t0;
  for (int i = 0; i < kChunks * kChunk; ++i) {
    expected.emplace_back(static_cast<uint8_t>(i % 251), t += bt);
    if (i == 5000) {
      expected.emplace_back('X', t += bt);
      expected.emplace_back('Y', t += bt);
    }
  }
  ASSERT_EQ(landed.bytes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(landed.bytes[i], expected[i]) << "byte " << i;
  }
  EXPECT_TRUE(u.rx_wire_idle());
  EXPECT_EQ(u.rx_queued(), 0u);
  u.set_rx_interrupt(nullptr, nullptr);
}

}  // namespace
