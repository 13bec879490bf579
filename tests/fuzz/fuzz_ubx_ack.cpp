// The acknowledgement matcher against any receive stream.
//
// Input: a header of 8 bytes, then the stream.
//   0, 1  class and id of the message whose ACK-ACK is awaited
//   2     bit 0: splice the expected ACK-ACK into the stream; bit 1: start
//         millis() near its wrap (byte 7 says how near)
//   3, 4  where the frame is spliced in (little-endian, modulo the stream's length + 1)
//   5, 6  how long after the stream starts the wait begins, in microseconds
//         (so up to about 63 bytes may be waiting, and the 31-byte ring overflow)
//   7     millis() at power-up is 2^32 - 1 - 8 x this, with bit 1 of byte 2
// The stream goes on the wire at 9600 Bd; get_ACK gets only the class and id
// (the four bytes it may read). Its answer must be what an in-order match of the
// ten expected bytes gives over the bytes it can have seen: those that found room
// in the ring before the wait began, then those that arrived before the window
// closed (more than 1000 ms after the millis() it started with). It must also
// answer at the right moment: at once when the match completes, and when the
// window closes otherwise.
#include <Arduino.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware_calls.h"
#include "fuzz_support.h"
#include "host/serial_hooks.h"

namespace {

constexpr size_t kHeader = 8;
constexpr size_t kMaxStream = 1100;  // a little more than the window holds
constexpr size_t kRing = 31;         // what Serial1 holds
constexpr sim::Nanos kStart = 10 * sim::kNsPerMs;
constexpr sim::Nanos kUs = sim::kNsPerUs;
constexpr sim::Nanos kMs = sim::kNsPerMs;

struct Outcome {
  bool matched = false;
  sim::Nanos at = 0;  // when the completing byte arrived
};

// When byte i of the stream is in: the bytes follow one another from kStart on.
struct Arrivals {
  sim::Nanos byte_time;
  sim::Nanos operator()(size_t i) const { return kStart + static_cast<sim::Nanos>(i + 1) * byte_time; }
};

// The in-order match over the bytes seen: those kept by the ring before `call`,
// then those that arrive before `cutoff`.
Outcome match(const uint8_t ack[10], const std::vector<uint8_t>& stream, Arrivals arrival, sim::Nanos call,
              sim::Nanos cutoff) {
  Outcome o;
  size_t index = 0, waiting = 0;
  const uint8_t* bytes = stream.data();
  for (size_t i = 0; i < stream.size() && arrival(i) < cutoff; ++i) {
    if (arrival(i) <= call && waiting++ >= kRing) continue;  // no room in the ring: lost
    if (bytes[i] == ack[index] && ++index == 10) {
      o.matched = true;
      o.at = arrival(i);
      break;
    }
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader || size > kHeader + kMaxStream) return -1;
  const uint8_t cls = data[0], id = data[1], flags = data[2];
  std::vector<uint8_t> stream(data + kHeader, data + size);

  uint8_t ack[10] = {0xB5, 0x62, 0x05, 0x01, 0x02, 0x00, cls, id, 0, 0};
  for (int i = 2; i < 8; ++i) {
    ack[8] = static_cast<uint8_t>(ack[8] + ack[i]);
    ack[9] = static_cast<uint8_t>(ack[9] + ack[8]);
  }
  if (flags & 1) {
    size_t at = (data[3] | data[4] << 8) % (stream.size() + 1);
    stream.insert(stream.begin() + static_cast<long>(at), ack, ack + 10);
  }
  const uint32_t clock_start = (flags & 2) ? 0xFFFFFFFFu - 8u * data[7] : 0;

  sim::Board& board = fuzz::fresh_board(kStart + 3 * sim::kNsPerSecond, clock_start);
  const Arrivals arrival{board.uart().byte_time(9600)};

  // Keep the call clear of a byte's arrival and of a millisecond's end, so that the
  // few hundred nanoseconds the calls cost cannot tip a byte or t0 either way.
  sim::Nanos call = kStart + (data[5] | data[6] << 8) * kUs;
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t i = 0; i < stream.size(); ++i) {
      const sim::Nanos t = arrival(i);
      if (t + 2 * kUs >= call && t <= call + 25 * kUs) {
        call = t + 30 * kUs;
        moved = true;
      }
    }
    if (call % kMs > kMs - 2 * kUs) {
      call += 3 * kUs;
      moved = true;
    }
  }
  const sim::Nanos close = (call / kMs + 1001) * kMs;  // millis() - t0 > 1000 from here on
  // A byte landing in the last microseconds may come just before or just after the
  // last look at the clock: either answer is right then.
  const Outcome late = match(ack, stream, arrival, call, close);
  const Outcome early = match(ack, stream, arrival, call, close - 5 * kUs);
  size_t before = 0;
  for (size_t i = 0; i < stream.size(); ++i) before += arrival(i) <= call;

  Serial1.begin(9600);
  board.advance_to(kStart);
  board.uart().send(stream.data(), stream.size(), 9600);
  board.advance_to(call);

  // Only the class and id: the matcher must read nothing else of the message.
  std::vector<uint8_t> msg = {0xB5, 0x62, cls, id};
  bool got = false;
  try {
    got = fuzz::ubx_get_ack(msg.data());
  } catch (const sim::RunEnded&) {
    FUZZ_CHECK(false, "the wait did not end");
  }
  const sim::Nanos now = board.now();
  if (early.matched == late.matched) {
    FUZZ_CHECK(got == late.matched, "answer %d, expected %d (%zu bytes, %zu before the wait)", got,
               late.matched, stream.size(), before);
  }
  if (got) {
    const sim::Nanos done = std::max(call, early.matched ? early.at : late.at);
    FUZZ_CHECK(now >= done && now <= done + 30 * kUs, "matched at %llu ns, the frame was in at %llu",
               static_cast<unsigned long long>(now), static_cast<unsigned long long>(done));
  } else {
    FUZZ_CHECK(now >= close && now <= close + 2 * kUs, "gave up at %llu ns, the window closed at %llu",
               static_cast<unsigned long long>(now), static_cast<unsigned long long>(close));
  }
  FUZZ_CHECK(host::serial1_overflowed() == (before > kRing), "ring overflow %d with %zu bytes waiting",
             host::serial1_overflowed(), before);
  fuzz::drop_board();
  return 0;
}
