// The receiver's configuration on an in-process board: the acknowledgement
// wait byte by byte and to the millisecond, the retries, and the sequence with
// its progress bar against the receiver model.
#include <gtest/gtest.h>

#include <Arduino.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "GPSSetup.h"
#include "OLED.h"
#include "SendUBX.h"
#include "getUBX_ACK.h"
#include "sim/board.h"
#include "sim/trace_reader.h"
#include "support/ubx_frame.h"
#include "support/test_names.h"
#include "support/unit_board.h"

namespace {

using sim::kNsPerMs;
using sim::kNsPerSecond;
using sim::Nanos;

constexpr Nanos kByte = (10 * kNsPerSecond + 4800) / 9600;
constexpr Nanos kCallAt = 5 * kNsPerSecond;  // on a whole millisecond, so millis() is exact

struct BoardReset {
  ~BoardReset() { sim::Board::install(nullptr); }
};

// Bytes from hex: pairs of digits, spaces between or not.
std::vector<uint8_t> hex(const std::string& h) {
  std::string digits;
  for (char c : h) {
    if (c != ' ') digits += c;
  }
  return sim::hex_bytes(digits);
}

// A UBX frame with its checksum worked out here.
using test::ubx;

// The expected acknowledgements, worked out by hand.
const char* const kAckNav = "B5 62 05 01 02 00 06 24 32 5B";
const char* const kAckTp = "B5 62 05 01 02 00 06 31 3F 68";

test::UnitBoard& quiet_board(const std::string& extra = "", Nanos until = sim::kForever) {
  test::UnitBoard& ub = test::fresh_board("0s gps silent\n" + extra, until);
  Serial1.begin(9600);
  Serial1.setTimeout(1500);
  return ub;
}

// Puts bytes on the wire so that their first byte starts at `at`.
void send_at(Nanos at, std::vector<uint8_t> bytes) {
  sim::Board::get().schedule(at, [bytes] { sim::Board::get().uart().send(bytes.data(), bytes.size(), 9600); });
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct AckCase {
  const char* name;
  std::vector<uint8_t> bytes;
  double first_byte_ms;  // its start, from the call; negative: already waiting
  bool acknowledged;
  int returns_after;     // bytes of `bytes` on the wire when it returns true; -1: at the time-out
};

void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }

const std::vector<uint8_t> kNmea = text("$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");

const AckCase kAcks[] = {
    {"at once", hex(kAckNav), 5, true, 10},
    {"interleaved with NMEA text", cat({hex("B5"), kNmea, hex("62 05 01 02 00 06 24 32 5B")}), 5, true,
     static_cast<int>(10 + kNmea.size())},
    {"behind a sentence and the acknowledgement of another message", cat({kNmea, hex(kAckTp), hex(kAckNav)}),
     0, true, static_cast<int>(kNmea.size() + 20)},
    {"a foreign byte inside is skipped and the match goes on", hex("B5 62 05 01 EE 02 00 06 24 32 5B"), 5,
     true, 11},
    {"a wrong byte at offset 3 that never comes right", hex("B5 62 05 00 02 00 06 24 32 5B"), 5, false, -1},
    {"ACK-NAK, then ACK-ACK in the same window", cat({ubx(0x05, 0x00, {0x06, 0x24}), hex(kAckNav)}), 5, true,
     20},
    {"only the acknowledgement of another message", hex(kAckTp), 5, false, -1},
    {"already waiting from before the call", hex(kAckNav), -50, true, 10},
    {"last byte exactly 1000 ms after the start", hex(kAckNav), 1000 - 10 * 1.0416667 + 0.01, true, 10},
    {"last byte 1001 ms after the start", hex(kAckNav), 1001 - 10 * 1.0416667 + 0.01, false, -1},
    {"bytes keep coming but the window is over",
     cat({kNmea, kNmea, kNmea, kNmea, kNmea, kNmea, kNmea, kNmea, kNmea, kNmea, kNmea, kNmea, kNmea, kNmea,
          hex(kAckNav)}),
     0, false, -1},
};

class AckWait : public testing::TestWithParam<AckCase> {};

TEST_P(AckWait, MatchesTheTenBytesInOrderWithinTheWindow) {
  BoardReset reset;
  const AckCase& c = GetParam();
  test::UnitBoard& ub = quiet_board();
  Nanos first = static_cast<Nanos>(static_cast<double>(kCallAt) + c.first_byte_ms * 1e6);
  send_at(first, c.bytes);
  ub.board->advance_to(kCallAt);
  bool got = getUBX_ACK::get_ACK(GPSSetup::UBXNav);
  EXPECT_EQ(got, c.acknowledged);
  double returned_ms = static_cast<double>(ub.board->now() - kCallAt) / 1e6;
  if (c.returns_after < 0) {
    // The time check runs before every poll: false once millis() is 1001 ms on.
    EXPECT_GT(returned_ms, 1000.0) << "exactly 1000 ms still waits";
    EXPECT_LT(returned_ms, 1001.01);
  } else {
    // The tenth matching byte ends the wait at once.
    double last = c.first_byte_ms + c.returns_after * 1.0416667;
    if (last > 0) {
      EXPECT_NEAR(returned_ms, last, 0.01);
    } else {
      // Already there: read at once (the board may let its clock run to the
      // next millisecond while the firmware only looks at millis()).
      EXPECT_LE(returned_ms, 1.01);
    }
  }
}

using test::case_name;

INSTANTIATE_TEST_SUITE_P(Bytes, AckWait, testing::ValuesIn(kAcks),
                         [](const testing::TestParamInfo<AckCase>& i) { return case_name(i.param.name); });

// The frames typed out byte for byte, with an independent
// Fletcher checksum over class to payload.
TEST(UbxFrames, AreTheSevenListedFramesWithValidChecksums) {
  const std::vector<std::string> listed = {
      "B5 62 06 24 24 00 FF FF 02 03 00 00 00 00 10 27 00 00 05 00 FA 00 FA 00 64 00 2C 01 00 3C 00 00 00 00 "
      "00 00 00 00 00 00 00 00 4E 60",
      "B5 62 06 31 20 00 00 01 00 00 32 00 00 00 01 00 00 00 A0 86 01 00 00 00 00 80 00 00 00 80 00 00 00 00 "
      "EF 00 00 00 A1 BA",
      "B5 62 06 01 08 00 F0 01 00 00 00 00 00 01 01 2B",
      "B5 62 06 01 08 00 F0 02 00 00 00 00 00 01 02 32",
      "B5 62 06 01 08 00 F0 03 00 00 00 00 00 01 03 39",
      "B5 62 06 01 08 00 F0 04 00 00 00 00 00 01 04 40",
      "B5 62 06 01 08 00 F0 05 00 00 00 00 00 01 05 47",
  };
  ASSERT_EQ(sizeof GPSSetup::UBXdata / sizeof GPSSetup::UBXdata[0], 7u);
  for (size_t i = 0; i < listed.size(); ++i) {
    std::vector<uint8_t> want = hex(listed[i]);
    ASSERT_EQ(GPSSetup::sizes[i], want.size()) << "message " << i + 1;
    std::vector<uint8_t> have(GPSSetup::UBXdata[i], GPSSetup::UBXdata[i] + GPSSetup::sizes[i]);
    EXPECT_EQ(have, want) << "message " << i + 1;
    uint8_t a = 0, b = 0;
    for (size_t k = 2; k + 2 < want.size(); ++k) {
      a = static_cast<uint8_t>(a + want[k]);
      b = static_cast<uint8_t>(b + a);
    }
    EXPECT_EQ(a, want[want.size() - 2]) << "message " << i + 1;
    EXPECT_EQ(b, want[want.size() - 1]) << "message " << i + 1;
    EXPECT_EQ(want[4] | want[5] << 8, static_cast<int>(want.size()) - 8);
  }
}

// The bytes the firmware sent, with the start time of each.
struct TxByte {
  uint64_t t_us;
  uint8_t b;
};

std::vector<TxByte> tx_bytes(const test::UnitBoard& ub) {
  std::vector<TxByte> out;
  for (const auto& e : ub.of("uart")) {
    if (e.str("dir") != "tx") continue;
    auto bytes = sim::hex_bytes(e.str("hex"));
    for (size_t i = 0; i < bytes.size(); ++i) {
      out.push_back({e.t + static_cast<uint64_t>(i * 1041.667), bytes[i]});
    }
  }
  return out;
}

// Lets the bytes still in the transmit FIFO go out and into the trace.
void settle(test::UnitBoard& ub) {
  ub.board->advance_to(ub.board->now() + 100 * kNsPerMs);
  ub.board->trace().flush();
}

// Start times of each frame sent (by its sync characters).
std::vector<uint64_t> frame_starts(const std::vector<TxByte>& tx) {
  std::vector<uint64_t> out;
  for (size_t i = 0; i + 1 < tx.size(); ++i) {
    if (tx[i].b == 0xB5 && tx[i + 1].b == 0x62) out.push_back(tx[i].t_us);
  }
  return out;
}

TEST(SendUbx, SendsFiveTimesWhenNothingAnswers) {
  BoardReset reset;
  test::UnitBoard& ub = quiet_board();
  ub.board->advance_to(kCallAt);
  EXPECT_FALSE(SendUBX::sendUBXBuf(GPSSetup::UBXGLL, sizeof GPSSetup::UBXGLL));
  settle(ub);
  std::vector<TxByte> tx = tx_bytes(ub);
  ASSERT_EQ(tx.size(), 5 * sizeof GPSSetup::UBXGLL);
  std::vector<uint64_t> starts = frame_starts(tx);
  ASSERT_EQ(starts.size(), 5u);
  for (size_t k = 1; k < starts.size(); ++k) {
    // No pause but the wait: 16 bytes go into the FIFO at once, then up to 1001 ms.
    EXPECT_GE(starts[k] - starts[k - 1], 1000000u);
    EXPECT_LE(starts[k] - starts[k - 1], 1002000u);
  }
}

// The progress bar's filled width on the start-up screen: its frame runs from
// x 56 to 113, each message fills 8 more pixels from x 57.
int progress_width() {
  int w = 0;
  while (w < 56 && display.getPixel(57 + w, 55)) ++w;
  return w;
}

struct BarChange {
  Nanos t;
  int width;
};

// Runs the configuration, noting every change of the bar with its time.
bool run_setup(test::UnitBoard& ub, std::vector<BarChange>* changes) {
  OLED::check();
  OLED::start();
  int last = progress_width();
  changes->push_back({ub.board->now(), last});
  ub.board->set_pacer([&](Nanos) {
    int w = progress_width();
    if (w != last) changes->push_back({ub.board->now(), w});
    last = w;
  });
  bool ok = GPSSetup::Setup();
  ub.board->set_pacer(nullptr);
  return ok;
}

TEST(GpsSetup, AcknowledgedAtOnceFillsTheBarInSevenStepsOf100ms) {
  BoardReset reset;
  test::UnitBoard& ub = test::fresh_board("");
  Serial1.begin(9600);
  Serial1.setTimeout(1500);
  ub.board->advance_to(2 * kNsPerSecond);
  std::vector<BarChange> bar;
  ASSERT_TRUE(run_setup(ub, &bar));
  ASSERT_EQ(bar.size(), 8u);
  EXPECT_EQ(bar[0].width, 0);
  std::vector<uint64_t> starts = frame_starts(tx_bytes(ub));
  ASSERT_EQ(starts.size(), 7u) << "each message once";
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(bar[k].width, 8 * k);
    EXPECT_GT(bar[k].t / 1000, starts[k - 1]) << "step " << k << " comes after its message";
    if (k < 7) {
      // The next message starts 100 ms after the step is drawn (and pushed to
      // the panel, which takes a few tens of ms on the bus).
      double pause_us = static_cast<double>(starts[k]) - static_cast<double>(bar[k].t) / 1000;
      EXPECT_GE(pause_us, 99999);  // the trace counts whole microseconds
      EXPECT_LE(pause_us, 140000);
    }
  }
  // Setup returns after the seventh pause.
  EXPECT_GE(ub.board->now() - bar[7].t, 100 * kNsPerMs);
  EXPECT_LE(ub.board->now() - bar[7].t, 140 * kNsPerMs);
}

TEST(GpsSetup, SilentReceiverFailsOnMessageOneWithAnEmptyBar) {
  BoardReset reset;
  test::UnitBoard& ub = quiet_board();
  ub.board->advance_to(2 * kNsPerSecond);
  std::vector<BarChange> bar;
  EXPECT_FALSE(run_setup(ub, &bar));
  ASSERT_EQ(bar.size(), 1u) << "the bar never moved";
  EXPECT_EQ(bar[0].width, 0);
  settle(ub);
  std::vector<TxByte> tx = tx_bytes(ub);
  ASSERT_EQ(tx.size(), 5 * sizeof GPSSetup::UBXNav) << "message 1 five times, nothing else";
  for (size_t i = 0; i < tx.size(); ++i) ASSERT_EQ(tx[i].b, GPSSetup::UBXNav[i % sizeof GPSSetup::UBXNav]);
}

}  // namespace
