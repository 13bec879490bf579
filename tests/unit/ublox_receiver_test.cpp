// The receiver model on its own, driven over the UART wire from the firmware's
// side and judged by the bytes it puts on the wire: its sentences, its answers
// to UBX frames, the time pulse, the faults and the log replay, and the
// scenario's gps lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <Arduino.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "GPSSetup.h"
#include "sim/board.h"
#include "sim/nmea_log.h"
#include "sim/trace_reader.h"
#include "support/ubx_frame.h"
#include "support/test_names.h"
#include "support/unit_board.h"

namespace {

using sim::kNsPerMs;
using sim::kNsPerSecond;
using sim::Nanos;

// Drives the receiver model through Serial1 and virtual time, then judges it mostly by the bytes
// in the trace. A test installs a fresh board with a scenario, advances the clock, writes UBX
// frames, advances again and reads what arrived, as text lines or as decoded frames. The installed
// board is global, so a guard object in the test removes it at the end, also when an ASSERT
// returns early. Further tests cover reading and replaying receiver logs, and the parsing of the
// scenario's gps lines. Times passed to the clock are absolute, and the sentences start on whole
// seconds.
struct BoardReset {
  ~BoardReset() { sim::Board::install(nullptr); }
};

// One received byte with its time, so that tests can cut the stream into seconds and measure
// delays.
struct RxByte {
  uint64_t t_us;  // its stop bit
  uint8_t b;
};

std::vector<RxByte> rx_bytes(test::UnitBoard& ub) {
  // Without the flush, bytes still being gathered into a uart event would be missing from the
  // result.
  ub.board->trace().flush();
  std::vector<RxByte> out;
  for (const auto& e : ub.of("uart")) {
    if (e.str("dir") != "rx") continue;
    auto bytes = sim::hex_bytes(e.str("hex"));
    // An event carries one time for a run of bytes, so later bytes are placed by their wire time:
    // 10 bits at 9600 baud are 1041.667 us. Another baud rate would need another step.
    for (size_t i = 0; i < bytes.size(); ++i) out.push_back({e.t + static_cast<uint64_t>(i * 1041.667), bytes[i]});
  }
  return out;
}

std::string rx_text(test::UnitBoard& ub, uint64_t from_us = 0, uint64_t to_us = UINT64_MAX) {
  std::string s;
  for (const auto& r : rx_bytes(ub)) {
    // The window includes its start and excludes its end, so neighbouring seconds never share a
    // byte.
    if (r.t_us >= from_us && r.t_us < to_us) s += static_cast<char>(r.b);
  }
  return s;
}

// Lines of the text, each with its line end.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t lf = s.find('\n', start);
    // Text after the last LF is kept as a line of its own, so a cut-off sentence shows up in the
    // checks and is not lost.
    size_t end = lf == std::string::npos ? s.size() : lf + 1;
    out.push_back(s.substr(start, end - start));
    start = end;
  }
  return out;
}

// Checks a sentence's form: $, body, *, two hex digits of the XOR of the body, CR LF.
bool well_formed(const std::string& line, std::string* why) {
  // Nine characters are '$', a body of three, '*', two digits, CR and LF. The check also keeps the
  // index arithmetic below from going under zero.
  if (line.size() < 9 || line[0] != '$' || line.compare(line.size() - 2, 2, "\r\n") != 0) {
    *why = "not $...\\r\\n";
    return false;
  }
  // The star stands five from the end: '*', two hex digits, CR, LF.
  size_t star = line.size() - 5;
  if (line[star] != '*') {
    *why = "no *hh before the line end";
    return false;
  }
  uint8_t x = 0;
  for (size_t i = 1; i < star; ++i) x ^= static_cast<uint8_t>(line[i]);
  char want[3];
  snprintf(want, sizeof want, "%02X", x);
  if (line.substr(star + 1, 2) != want) {
    *why = std::string("checksum should be ") + want;
    return false;
  }
  return true;
}

// Fields count from the sentence name as 0, so field 1 of a GGA is its time.
std::string field(const std::string& line, int k) { return sim::nmea_field(line, k); }

using test::ubx;

// The bytes take their time on the wire as the clock advances, so a test follows this with run_to
// before it looks for an effect.
void write(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) Serial1.write(b);
}

test::UnitBoard& board(const std::string& scenario, Nanos until = sim::kForever) {
  test::UnitBoard& ub = test::fresh_board(scenario, until);
  // The port is opened after the new board is in place, at the 9600 baud that rx_bytes assumes for
  // its byte times.
  Serial1.begin(9600);
  return ub;
}

// The time is a point on the board's timeline, not a duration from now.
void run_to(test::UnitBoard& ub, Nanos t) { ub.board->advance_to(t); }

// UBX frames found in the bytes, as class, id and payload.
struct Frame {
  uint8_t cls, id;
  std::vector<uint8_t> payload;
  uint64_t t_us;  // its last byte
  // The time is left out of the comparison, so expected frames can be written with 0 as their
  // time.
  bool operator==(const Frame& o) const { return cls == o.cls && id == o.id && payload == o.payload; }
};

// Picks UBX frames out of a stream that also holds sentences: it looks for the two sync bytes and
// steps over anything else one byte at a time.
std::vector<Frame> frames_in(const std::vector<RxByte>& rx) {
  std::vector<Frame> out;
  for (size_t i = 0; i + 7 < rx.size(); ++i) {
    if (rx[i].b != 0xB5 || rx[i + 1].b != 0x62) continue;
    // The length is little-endian and counts the payload alone; with two sync bytes, class, id,
    // length and checksum a frame is 8 bytes longer.
    size_t len = rx[i + 4].b | rx[i + 5].b << 8;
    // A frame whose end has not arrived ends the search; reading on would pass the end of the
    // bytes.
    if (i + 8 + len > rx.size()) break;
    Frame f{rx[i + 2].b, rx[i + 3].b, {}, rx[i + 7 + len].t_us};
    for (size_t k = 0; k < len; ++k) f.payload.push_back(rx[i + 6 + k].b);
    out.push_back(f);
    // The loop adds one more, so the search goes on right after the checksum, at i + 8 + len. Sync
    // bytes inside a payload are thus not taken for a new frame.
    i += 7 + len;
  }
  return out;
}

// An acknowledgement is class 05, id 01 and names the message it answers in its two payload bytes;
// a refusal differs in its id, 00.
Frame ack(uint8_t cls, uint8_t id) { return Frame{0x05, 0x01, {cls, id}, 0}; }
Frame nak(uint8_t cls, uint8_t id) { return Frame{0x05, 0x00, {cls, id}, 0}; }

std::string describe(const std::vector<Frame>& fs) {
  std::string s;
  char buf[32];
  for (const auto& f : fs) {
    snprintf(buf, sizeof buf, "[%02x %02x len %zu] ", f.cls, f.id, f.payload.size());
    s += buf;
  }
  return s;
}

// --- sentences

TEST(UbloxReceiver, FactoryOutputIsTheSixSentencesOnceASecondWithChecksums) {
  BoardReset reset;
  test::UnitBoard& ub = board("0s gps sats 10\n");
  // Half a second past the last window, so that second 6 is complete when it is read.
  run_to(ub, 7500 * kNsPerMs);
  for (int s = 1; s <= 6; ++s) {
    std::string second = rx_text(ub, s * 1000000ull, (s + 1) * 1000000ull);
    std::vector<std::string> lines = lines_of(second);
    std::vector<std::string> kinds;
    for (const auto& l : lines) {
      std::string why;
      EXPECT_TRUE(well_formed(l, &why)) << l << ": " << why;
      // The formatter gets the line without its CR LF.
      kinds.push_back(sim::nmea_formatter(l.substr(0, l.size() - 2)));
    }
    // 10 used and 3 more in view: GSV in four parts.
    EXPECT_EQ(kinds, (std::vector<std::string>{"GGA", "GLL", "GSA", "GSV", "GSV", "GSV", "GSV", "RMC", "VTG"}))
        << "second " << s;
    // Stops here if lines are missing, since lines[6] is read below.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(field(lines[0], 7), "10");
    EXPECT_EQ(field(lines[0], 6), "1");
    EXPECT_EQ(field(lines[3], 1), "4");
    EXPECT_EQ(field(lines[3], 2), "1");
    EXPECT_EQ(field(lines[6], 2), "4");
    EXPECT_EQ(field(lines[3], 3), "13");
    // A sky set by the scenario is settled: its time is known from the first line.
    EXPECT_EQ(field(lines[0], 1), "12000" + std::to_string(s) + ".00");
  }
}

TEST(UbloxReceiver, ColdStartSky) {
  BoardReset reset;
  test::UnitBoard& ub = board("");
  sim::UbloxReceiver& gps = ub.board->gps();
  struct At {
    double s;
    int sats;
    bool time, fix, valid;
  };
  // The times must rise, as one board is advanced through them. The states come one after another:
  // time is known at 5.5 s without a satellite in use, a fix is there at 20 s with 5, and the time
  // counts as valid by 32.5 s, after the fix.
  const At at[] = {{1, 0, false, false, false}, {5.5, 0, true, false, false}, {8.5, 1, true, false, false},
                   {20, 5, true, true, false},  {30, 9, true, true, false},   {32.5, 9, true, true, true}};
  for (const At& a : at) {
    run_to(ub, static_cast<Nanos>(a.s * 1e9));
    EXPECT_EQ(gps.satellites(), a.sats) << a.s << " s";
    EXPECT_EQ(gps.knows_time(), a.time) << a.s << " s";
    EXPECT_EQ(gps.has_fix(), a.fix) << a.s << " s";
    EXPECT_EQ(gps.time_valid(), a.valid) << a.s << " s";
  }
}

// The GGA lines the receiver has sent so far, each with its CR LF.
std::vector<std::string> gga_lines(test::UnitBoard& ub) {
  std::vector<std::string> gga;
  for (const auto& l : lines_of(rx_text(ub))) {
    if (l.compare(0, 6, "$GPGGA") == 0) gga.push_back(l);
  }
  return gga;
}

TEST(UbloxReceiver, SkyFromTheScenario) {
  BoardReset reset;
  // The clock is set at 0 s and the first line goes out at 1 s, so it reads 23:59:59 and the
  // second one midnight.
  test::UnitBoard& ub = board("0s gps utc 23:59:58\n0s gps sats 2\n3.5s gps fix on\n4.5s gps fix off\n");
  run_to(ub, 5500 * kNsPerMs);
  const std::vector<std::string> gga = gga_lines(ub);
  // One line for each of the seconds 1 to 5, so gga[i] belongs to second i + 1. A change at 3.5 s
  // first shows in gga[3].
  ASSERT_EQ(gga.size(), 5u);
  EXPECT_EQ(field(gga[0], 1), "235959.00");
  EXPECT_EQ(field(gga[1], 1), "000000.00");  // past midnight
  EXPECT_EQ(field(gga[0], 6), "0");          // 2 satellites: no fix
  EXPECT_EQ(field(gga[0], 7), "02");
  EXPECT_EQ(field(gga[3], 6), "1");          // fix on at 3.5 s
  EXPECT_EQ(field(gga[4], 6), "0");
  // The date turns with the day.
  std::string rmc_before, rmc_after;
  for (const auto& l : lines_of(rx_text(ub))) {
    // The first RMC that does not read 23:59:59 is the one just after midnight; later ones are
    // left alone.
    if (l.compare(0, 6, "$GPRMC") != 0) continue;
    if (field(l, 1) == "235959.00") {
      rmc_before = l;
    } else if (rmc_after.empty()) {
      rmc_after = l;
    }
  }
  // The date is written as day, month, year: 22 December 2026, then the 23rd.
  EXPECT_EQ(field(rmc_before, 9), "221226");
  EXPECT_EQ(field(rmc_after, 9), "231226");
}

// Whole lines, byte for byte: the fields above, their separators, the fixed
// position and the checksum.
TEST(UbloxReceiver, GgaLinesWhole) {
  BoardReset reset;
  test::UnitBoard& ub = board("0s gps utc 09:05:06\n0s gps sats 7\n1.5s gps sats 2\n");
  run_to(ub, 2500 * kNsPerMs);
  const std::vector<std::string> gga = gga_lines(ub);
  // Without a fix the time and the satellite count stay, while position, height and their units
  // are empty and the dilution reads 99.99.
  EXPECT_EQ(gga, (std::vector<std::string>{
                     "$GPGGA,090507.00,4717.11399,N,00833.91590,E,1,07,1.15,499.6,M,48.0,M,,*51\r\n",
                     "$GPGGA,090508.00,,,,,0,02,99.99,,,,,,*60\r\n"}));
}

// --- UBX frames and answers

struct AnswerCase {
  const char* name;
  std::vector<uint8_t> sent;
  std::vector<Frame> answers;
};

// GoogleTest finds this by the argument's namespace and prints the name of a failing case instead
// of its raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// Starts from the firmware's own settings and changes two bytes, so a refusal can come from those
// alone. The 44-byte frame has 6 bytes of header and 2 of checksum, leaving payload bytes 6 to 41;
// ubx() puts a fitting checksum on the result.
std::vector<uint8_t> nav5_with(uint8_t dyn, uint8_t fix_mode) {
  std::vector<uint8_t> p(GPSSetup::UBXNav + 6, GPSSetup::UBXNav + 42);
  p[2] = dyn;
  p[3] = fix_mode;
  return ubx(0x06, 0x24, p);
}

std::vector<uint8_t> firmware(const uint8_t* msg, size_t n) { return std::vector<uint8_t>(msg, msg + n); }

// The same for the 40-byte time pulse frame: its payload is 32 bytes, and the first one selects
// the pulse.
std::vector<uint8_t> tp5_for(uint8_t index) {
  std::vector<uint8_t> p(GPSSetup::UBXTP + 6, GPSSetup::UBXTP + 38);
  p[0] = index;
  return ubx(0x06, 0x31, p);
}

// Each entry pairs the bytes sent with the frames expected back, in order. An accepted poll is
// answered twice: first with the data, then with an acknowledgement. In the time pulse data the
// numbers are little-endian: 40 42 0F 00 is a period of 1000000 us and A0 86 01 00 a length of
// 100000 us.
const AnswerCase kAnswers[] = {
    {"the firmware's CFG-NAV5", firmware(GPSSetup::UBXNav, 44), {ack(0x06, 0x24)}},
    {"the firmware's CFG-TP5", firmware(GPSSetup::UBXTP, 40), {ack(0x06, 0x31)}},
    {"the firmware's CFG-MSG", firmware(GPSSetup::UBXVTG, 16), {ack(0x06, 0x01)}},
    {"CFG-NAV5 with a dynamic model that does not exist", nav5_with(1, 3), {nak(0x06, 0x24)}},
    {"CFG-NAV5 with fix mode 4", nav5_with(2, 4), {nak(0x06, 0x24)}},
    {"an unknown CFG message (CFG-RATE)", ubx(0x06, 0x08, {0xE8, 0x03, 0x01, 0x00, 0x01, 0x00}), {nak(0x06, 0x08)}},
    {"CFG-MSG in its short form", ubx(0x06, 0x01, {0xF0, 0x01, 0}), {ack(0x06, 0x01)}},
    {"CFG-MSG of a length no form has", ubx(0x06, 0x01, {0xF0, 0x01, 0, 0, 0, 0}), {nak(0x06, 0x01)}},
    {"CFG-TP5 for a time pulse that does not exist", tp5_for(2), {nak(0x06, 0x31)}},
    {"CFG-MSG for NAV-PVT, which it can send", ubx(0x06, 0x01, {0x01, 0x07, 0}), {ack(0x06, 0x01)}},
    {"CFG-MSG for NAV-SOL, which it cannot", ubx(0x06, 0x01, {0x01, 0x06, 1}), {nak(0x06, 0x01)}},
    {"a poll of NAV-PVT's rates", ubx(0x06, 0x01, {0x01, 0x07}),
     {Frame{0x06, 0x01, {0x01, 0x07, 0, 0, 0, 0, 0, 0}, 0}, ack(0x06, 0x01)}},
    {"a wrong checksum goes unanswered", [] {
       auto f = firmware(GPSSetup::UBXNav, 44);
       // Flipping one bit of the last checksum byte leaves the rest of the frame as it was.
       f[43] ^= 1;
       return f;
     }(),
     {}},
    {"other classes are not acknowledged", ubx(0x01, 0x07, {}), {}},
    {"noise before the frame", [] {
       // The noise holds a B5 without its 62, then two more B5 right before the real one. The
       // receiver must take a repeated B5 as a possible new start, or it would miss the frame.
       std::vector<uint8_t> f = {'$', 'G', 0xB5, 0x00, 0xB5, 0xB5};
       auto m = firmware(GPSSetup::UBXGLL, 16);
       f.insert(f.end(), m.begin(), m.end());
       return f;
     }(),
     {ack(0x06, 0x01)}},
    {"a poll of a sentence's rates", ubx(0x06, 0x01, {0xF0, 0x04}),
     {Frame{0x06, 0x01, {0xF0, 0x04, 0, 1, 0, 0, 0, 0}, 0}, ack(0x06, 0x01)}},
    {"a poll of the time pulse: the factory setting", ubx(0x06, 0x31, {}),
     {Frame{0x06, 0x31, {0, 1, 0, 0, 50, 0, 0, 0, 0x40, 0x42, 0x0F, 0, 0x40, 0x42, 0x0F, 0, 0, 0, 0, 0, 0xA0, 0x86,
                         0x01, 0, 0, 0, 0, 0, 0x77, 0, 0, 0},
            0},
      ack(0x06, 0x31)}},
};

class UbloxAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(UbloxAnswers, AnswerWhatTheProtocolSays) {
  BoardReset reset;
  const AnswerCase& c = GetParam();
  test::UnitBoard& ub = board("");
  // Writing in the middle of a second and stopping at 3.9 s leaves over a second for the answer.
  run_to(ub, 2500 * kNsPerMs);
  write(c.sent);
  run_to(ub, 3900 * kNsPerMs);
  // The stream also holds the sentences of those seconds; being plain ASCII they contain no B5 and
  // yield no frames.
  std::vector<Frame> got = frames_in(rx_bytes(ub));
  EXPECT_EQ(got, c.answers) << describe(got);
}

using test::case_name;

INSTANTIATE_TEST_SUITE_P(Frames, UbloxAnswers, testing::ValuesIn(kAnswers),
                         [](const testing::TestParamInfo<AnswerCase>& i) { return case_name(i.param.name); });

TEST(UbloxReceiver, AnswersComeBetweenSentencesAFewMillisecondsLater) {
  BoardReset reset;
  test::UnitBoard& ub = board("0s gps sats 10\n");
  run_to(ub, 2010 * kNsPerMs);  // the second's sentences are on their way
  // The moment the last of the 44 bytes has arrived, from which the answer's delay is counted.
  Nanos sent_end = ub.board->now() + 44 * ub.board->uart().byte_time(9600);
  write(firmware(GPSSetup::UBXNav, 44));
  run_to(ub, 2900 * kNsPerMs);
  std::vector<RxByte> rx = rx_bytes(ub);
  std::vector<Frame> got = frames_in(rx);
  ASSERT_EQ(got.size(), 1u);
  // The trace counts microseconds and the board nanoseconds; both are brought to nanoseconds, and
  // the difference to milliseconds.
  double after_ms = (static_cast<double>(got[0].t_us) * 1000 - static_cast<double>(sent_end)) / 1e6;
  // The answer's time is that of its last byte, and its 10 bytes alone take about 10.4 ms at 9600
  // baud; the other 5 ms pass before it starts.
  EXPECT_GE(after_ms, 5 + 10);
  EXPECT_LE(after_ms, 5 + 10 + 90) << "no later than the end of the line then on the wire";
  // Nothing but whole sentences around it.
  std::string text;
  for (const auto& r : rx) {
    if (r.t_us > 2000000 && r.t_us < 2900000) text += static_cast<char>(r.b);
  }
  size_t at = text.find("\xB5\x62");
  ASSERT_NE(at, std::string::npos);
  // The byte before the answer ends a line, and the one 10 bytes on, right after the frame, starts
  // the next sentence.
  EXPECT_EQ(text[at - 1], '\n');
  EXPECT_EQ(text[at + 10], '$');
}

// Rates per I/O target: only the UART1 one counts on this board.
struct RateCase {
  const char* name;
  std::vector<uint8_t> payload;
  int sentence;  // UbloxReceiver::Sentence
  int rate;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

// In the eight-byte payload, class and id are followed by six rates, one for each target, and
// UART1's is the second, payload[3]. {F0, 02, 1, 0, 1, 1, 1, 1} therefore switches GSA off here
// although five targets ask for it.
const RateCase kRates[] = {
    {"off on every target but the last", {0xF0, 0x01, 0, 0, 0, 0, 0, 1}, sim::UbloxReceiver::kGll, 0},
    {"off on UART1 only", {0xF0, 0x02, 1, 0, 1, 1, 1, 1}, sim::UbloxReceiver::kGsa, 0},
    {"on UART1 only", {0xF0, 0x03, 0, 1, 0, 0, 0, 0}, sim::UbloxReceiver::kGsv, 1},
    {"every other second on UART1", {0xF0, 0x04, 0, 2, 0, 0, 0, 0}, sim::UbloxReceiver::kRmc, 2},
    {"the short form sets the port it came in on", {0xF0, 0x05, 0}, sim::UbloxReceiver::kVtg, 0},
    {"GGA can be switched off too", {0xF0, 0x00, 1, 0, 1, 1, 1, 1}, sim::UbloxReceiver::kGga, 0},
};

class UbloxRates : public testing::TestWithParam<RateCase> {};

TEST_P(UbloxRates, ApplyToUart1) {
  BoardReset reset;
  const RateCase& c = GetParam();
  test::UnitBoard& ub = board("");
  run_to(ub, 1500 * kNsPerMs);
  write(ubx(0x06, 0x01, c.payload));
  run_to(ub, 1900 * kNsPerMs);
  sim::UbloxReceiver::Sentence s = static_cast<sim::UbloxReceiver::Sentence>(c.sentence);
  // The setting is read back first, so a failure tells a command not taken from output that does
  // not follow it.
  EXPECT_EQ(ub.board->gps().sentence_rate(s), c.rate);
  run_to(ub, 6500 * kNsPerMs);
  // Indexed by the Sentence value of the case, so the order must be that of the enum.
  static const char* const kNames[] = {"GGA", "GLL", "GSA", "GSV", "RMC", "VTG"};
  int seconds_with = 0;
  for (int sec = 2; sec <= 6; ++sec) {
    bool found = false;
    for (const auto& l : lines_of(rx_text(ub, sec * 1000000ull, (sec + 1) * 1000000ull))) {
      // The length test comes first because cutting two characters from a shorter line would wrap
      // the unsigned size.
      found |= l.size() > 6 && sim::nmea_formatter(l.substr(0, l.size() - 2)) == kNames[c.sentence];
    }
    seconds_with += found;
  }
  if (c.rate <= 1) {
    // Over the five seconds 2 to 6, rate 0 must give none and rate 1 must give five.
    EXPECT_EQ(seconds_with, 5 * c.rate);
  } else {
    EXPECT_GE(seconds_with, 2);  // every other second of the five, whichever it starts with
    EXPECT_LE(seconds_with, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(CfgMsg, UbloxRates, testing::ValuesIn(kRates),
                         [](const testing::TestParamInfo<RateCase>& i) { return case_name(i.param.name); });

TEST(UbloxReceiver, AfterTheFirmwaresFramesOnlyGgaIsLeft) {
  BoardReset reset;
  test::UnitBoard& ub = board("");
  run_to(ub, 1500 * kNsPerMs);
  for (int i = 0; i < 7; ++i) write(firmware(GPSSetup::UBXdata[i], GPSSetup::sizes[i]));
  run_to(ub, 6500 * kNsPerMs);
  // The window opens at 3 s, well after the frames went out at 1.5 s, so sentences sent before
  // they took effect are not counted.
  for (const auto& l : lines_of(rx_text(ub, 3000000, 6500000))) EXPECT_EQ(l.compare(0, 6, "$GPGGA"), 0) << l;
  // Shows that the navigation settings were applied along with the sentence rates; 2 is the
  // stationary model.
  EXPECT_EQ(ub.board->gps().dynamic_model(), 2);
}

// --- time pulse

TEST(UbloxReceiver, TimePulseAsConfigured) {
  BoardReset reset;
  test::UnitBoard& ub = board("10s gps sats 8\n");
  sim::UbloxReceiver& gps = ub.board->gps();
  run_to(ub, 1500 * kNsPerMs);
  // Factory: 1 Hz, but no pulse at all until locked.
  EXPECT_EQ(gps.time_pulse_hz(), 0);
  write(firmware(GPSSetup::UBXTP, 40));
  run_to(ub, 2 * kNsPerSecond);
  // With the firmware's setting the pulse already runs before the lock, at 1 Hz, and changes to
  // 100 kHz once locked.
  EXPECT_EQ(gps.time_pulse_hz(), 1);
  EXPECT_DOUBLE_EQ(gps.time_pulse_duty(), 0.5);
  EXPECT_FALSE(gps.time_pulse_locked());
  run_to(ub, 10500 * kNsPerMs);  // 8 satellites from 10 s: time known, a fix, GNSS time valid
  EXPECT_TRUE(gps.time_pulse_locked());
  EXPECT_EQ(gps.time_pulse_hz(), 100000);
  EXPECT_DOUBLE_EQ(gps.time_pulse_duty(), 0.5);
}

TEST(UbloxReceiver, TimePulseByPeriodAndLength) {
  BoardReset reset;
  test::UnitBoard& ub = board("0s gps sats 8\n0s gps utc 10:00:00\n");
  sim::UbloxReceiver& gps = ub.board->gps();
  run_to(ub, 1500 * kNsPerMs);
  std::vector<uint8_t> p(32, 0);
  p[1] = 1;
  // Writes a 32-bit value little-endian at a payload offset, lowest byte first.
  auto put = [&](size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[o + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(8, 1000);    // period 1000 us unlocked
  put(12, 100);    // 100 us locked
  put(16, 250);    // 250 us high
  put(20, 25);     // 25 us high
  // The bit 0x8 is left clear, which makes the values at 8 and 12 periods; with it set they would
  // be frequencies.
  put(28, 0x1 | 0x2 | 0x4 | 0x10);  // active, lock to GNSS, other set when locked, lengths
  write(ubx(0x06, 0x31, p));
  run_to(ub, 2 * kNsPerSecond);
  EXPECT_TRUE(gps.time_pulse_locked());
  // The locked pair applies: a period of 100 us is 10000 Hz, and 25 us high of 100 us is a duty of
  // 0.25. The unlocked pair, 250 of 1000 us, has the same duty, so the frequency is what tells
  // them apart.
  EXPECT_DOUBLE_EQ(gps.time_pulse_hz(), 10000);
  EXPECT_DOUBLE_EQ(gps.time_pulse_duty(), 0.25);
  // The rest of the payload stays as it was, so the cleared flags alone stop the pulse.
  put(28, 0);  // inactive
  write(ubx(0x06, 0x31, p));
  run_to(ub, 2500 * kNsPerMs);
  EXPECT_EQ(gps.time_pulse_hz(), 0);
}

// --- faults

TEST(UbloxReceiver, AckModes) {
  struct Case {
    const char* scenario;
    std::vector<Frame> answers;
    // Whether the command took effect, apart from what was answered: with answers off it still
    // does, with a refusal it does not.
    bool applied;
    // Counted from the last byte sent to the last byte of the answer; not used where no answer is
    // expected.
    double min_delay_ms, max_delay_ms;
  };
  const Case cases[] = {
      {"0s gps ack off\n", {}, true, 0, 0},
      {"0s gps ack nak\n", {nak(0x06, 0x01)}, false, 5, 100},
      {"0s gps ack late 700\n", {ack(0x06, 0x01)}, true, 700, 800},
      {"0s gps ack on\n", {ack(0x06, 0x01)}, true, 5, 100},
  };
  for (const Case& c : cases) {
    BoardReset reset;
    test::UnitBoard& ub = board(c.scenario);
    run_to(ub, 1500 * kNsPerMs);
    write(firmware(GPSSetup::UBXGLL, 16));
    Nanos end = ub.board->now() + 16 * ub.board->uart().byte_time(9600);
    run_to(ub, 3 * kNsPerSecond);
    std::vector<Frame> got = frames_in(rx_bytes(ub));
    EXPECT_EQ(got, c.answers) << c.scenario << describe(got);
    // The command switches GLL off, so applied means that the sentence is no longer enabled.
    EXPECT_EQ(ub.board->gps().sentence_enabled(sim::UbloxReceiver::kGll), !c.applied) << c.scenario;
    if (!got.empty()) {
      double ms = (static_cast<double>(got[0].t_us) * 1000 - static_cast<double>(end)) / 1e6;
      EXPECT_GE(ms, c.min_delay_ms) << c.scenario;
      EXPECT_LE(ms, c.max_delay_ms) << c.scenario;
    }
  }
}

TEST(UbloxReceiver, InterleavedAnswerIsSplitByALineOfText) {
  BoardReset reset;
  test::UnitBoard& ub = board("0s gps ack interleave\n");
  // Ten milliseconds into the second, so the sentences are going out while the command arrives.
  run_to(ub, 1010 * kNsPerMs);
  write(firmware(GPSSetup::UBXNav, 44));
  run_to(ub, 1900 * kNsPerMs);
  std::string text = rx_text(ub);
  size_t b5 = text.find('\xB5');
  ASSERT_NE(b5, std::string::npos);
  EXPECT_EQ(text[b5 + 1], '$');
  size_t lf = text.find('\n', b5);
  ASSERT_NE(lf, std::string::npos);
  // From the '$' up to and including the LF; it must be a whole sentence with a good checksum.
  std::string line = text.substr(b5 + 1, lf - b5);
  std::string why;
  EXPECT_TRUE(well_formed(line, &why)) << why;
  // The rest of the acknowledgement follows the line without a gap. Its checksum runs over 05 01
  // 02 00 06 24: the plain sum is 32 and the sum of the running sums 5B, both in hex.
  EXPECT_EQ(text.substr(lf + 1, 9), std::string("\x62\x05\x01\x02\x00\x06\x24\x32\x5B", 9));
}

TEST(UbloxReceiver, LineFaultsOnTheWire) {
  BoardReset reset;
  test::UnitBoard& ub =
      board("0s gps sats 8\n1.5s gps empty\n1.5s gps raw \"RAW\\x00\"\n2.5s gps nolf\n3.5s gps resume\n"
            "4.5s gps silent\n5.5s gps resume\n6.5s gps cut\n");
  run_to(ub, 9500 * kNsPerMs);
  auto second = [&](int s) { return rx_text(ub, s * 1000000ull, (s + 1) * 1000000ull); };
  // Nothing cuts into a sentence: the empty line and the raw text come between
  // two lines of the first second, as soon as the one on the wire is out.
  std::string s1 = second(1);
  size_t at = s1.find("\r\n\r\nRAW" + std::string(1, '\0'));
  ASSERT_NE(at, std::string::npos) << s1;
  // The text searched for is 8 bytes long, two line ends, RAW and the NUL; after it comes a new
  // sentence or the end of the second.
  EXPECT_TRUE(at + 8 == s1.size() || s1[at + 8] == '$') << s1;
  // nolf: CR alone ends each line.
  std::string s3 = second(3), s4 = second(4);
  EXPECT_EQ(s3.find('\n'), std::string::npos);
  // Both seconds carry the same number of sentences, so the lone CRs of one must match the LFs of
  // the other.
  EXPECT_EQ(std::count(s3.begin(), s3.end(), '\r'), std::count(s4.begin(), s4.end(), '\n'));
  EXPECT_GE(std::count(s4.begin(), s4.end(), '\n'), 8);
  EXPECT_EQ(second(5), "") << "silent";
  std::string s6 = second(6);
  EXPECT_EQ(s6.compare(0, 7, "$GPGGA,"), 0) << "resumed";
  // cut: half of the next line's text, then nothing.
  size_t gga_text = s6.find("\r\n");
  std::string s7 = second(7);
  // gga_text is where the CR stands, that is the line's length without its end, and half of that
  // many characters goes out.
  EXPECT_EQ(s7.size(), gga_text / 2) << s7;
  // The cut line is second 6's GGA with its own time: 7 characters of "$GPGGA,", 9 of time, then
  // the same text from index 16 up to the half.
  EXPECT_EQ(s7, s6.substr(0, 7) + "120007.00" + s6.substr(16, gga_text / 2 - 16));
  // The half line starts at 7 s and takes well under 100 ms, so anything after 7.1 s would be new
  // output.
  EXPECT_EQ(rx_text(ub, 7100000), "") << "silent after the cut";
}

TEST(UbloxReceiver, OneShotLinesBeforeThisPowerUpAreGone) {
  // A board that starts at 20 s on the timeline, as after a power cycle: what
  // happened on the line before belongs to the earlier power-up.
  BoardReset reset;
  sim::BoardConfig cfg;
  sim::ScenarioError err;
  ASSERT_TRUE(sim::parse_scenario("5s gps raw \"OLD\"\n20s gps raw \"NOW\"\n", "unit-test", &cfg.scenario, &err));
  cfg.from = 20 * kNsPerSecond;
  // Gives the test a clean start; the board it makes is then replaced by the one built from cfg,
  // which can begin at 20 s.
  test::UnitBoard& ub = test::fresh_board("");
  (void)ub;
  std::vector<std::string> lines;
  sim::Board::install(std::make_unique<sim::Board>(std::move(cfg), [&](const std::string& l) { lines.push_back(l); }));
  sim::Board& b = sim::Board::get();
  b.advance_to(20500 * kNsPerMs);
  // The bytes must be out of the trace's buffer before the collected lines are searched.
  b.trace().flush();
  std::string rx;
  for (const auto& l : lines) {
    sim::TraceEvent e;
    std::string why;
    if (sim::parse_trace_line(l, &e, &why) && e.ev == "uart" && e.str("dir") == "rx") {
      for (uint8_t c : sim::hex_bytes(e.str("hex"))) rx += static_cast<char>(c);
    }
  }
  // The line at exactly the starting time still counts, the one at 5 s does not. At 20.5 s no
  // sentence has gone out yet, so the text stands alone.
  EXPECT_EQ(rx, "NOW");
}

// --- log replay

std::string write_file(const std::string& name, const std::string& bytes) {
  std::string path = testing::TempDir() + name;
  // The unnamed stream is closed at the end of this statement, so the file is complete when the
  // path is returned. Names begin with a slash or lie under an existing directory.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(ReceiverLog, SecondsBeginAtAGgaWithAnotherTime) {
  const std::string data = "$GPRMC,100000.00,A*00\n$GPGGA,100000.00,1,2,3*00\r\n$GLGGA,100000.00,x*00\n" +
                           bytes_of(ubx(0x05, 0x01, {0x06, 0x01})) +
                           "junk without dollar\n"
                           "$GPGGA,100001.00,1*00\n$GPGSV,1,1,00*79\n$GPGGA,,,*00\n$GPGGA,,,*00\n";
  const std::string log = "# a comment\n# another\n" + data;
  std::vector<uint8_t> read;
  std::string err;
  ASSERT_TRUE(sim::read_receiver_log(write_file("/log.txt", log), &read, &err)) << err;
  EXPECT_EQ(bytes_of(read), data);
  // The RMC ahead of the first GGA belongs to that first second, and a GGA repeating the same time
  // opens no new one. The UBX frame and the line without a dollar are dropped. A GGA without a
  // time opens a second each time, so two of them in a row stay apart.
  std::vector<std::vector<std::string>> want = {
      {"$GPRMC,100000.00,A*00", "$GPGGA,100000.00,1,2,3*00", "$GLGGA,100000.00,x*00"},
      {"$GPGGA,100001.00,1*00", "$GPGSV,1,1,00*79"},
      {"$GPGGA,,,*00"},
      {"$GPGGA,,,*00"},
  };
  EXPECT_EQ(sim::log_seconds(read), want);
  // A log with nothing but comment lines is an error, not an empty replay.
  EXPECT_FALSE(sim::read_receiver_log(write_file("/only-comments.txt", "# x\n#y\n"), &read, &err));
  EXPECT_NE(err.find("nothing after"), std::string::npos) << err;
}

TEST(ReceiverLog, ALogAboveTheBoundIsRefusedUnread) {
  // Sparse: the size is there at once, without the bytes on the disk.
  const std::string path = write_file("/huge.log", "$GPGGA,100000.00,a*00\n");
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(sim::kMaxReceiverLogBytes) + 1), 0);
  std::vector<uint8_t> read;
  std::string err;
  EXPECT_FALSE(sim::read_receiver_log(path, &read, &err));
  EXPECT_NE(err.find("more than 32 MiB"), std::string::npos) << err;
  // The bound itself is still allowed: one byte more is refused, exactly this size is read in
  // full.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(sim::kMaxReceiverLogBytes)), 0);
  EXPECT_TRUE(sim::read_receiver_log(path, &read, &err)) << err;
  EXPECT_EQ(read.size(), sim::kMaxReceiverLogBytes);
  unlink(path.c_str());
}

TEST(ReceiverLog, ReplayGoesThroughTheOutputFilterOneSecondAtATime) {
  BoardReset reset;
  std::string path = write_file("/replay.log",
                                "#x\n$GPGGA,100000.00,a*00\n$GPZDA,100000.00*00\n$PGRME,1*00\n$GPGSA,x*00\n"
                                "$GPGGA,100001.00,b*00\n$GPGSA,y*00\n$GPGGA,100002.00,c*00\n");
  test::UnitBoard& ub = board("1.5s gps log " + path + "\n");
  run_to(ub, 2300 * kNsPerMs);
  // Sent after the first replayed second has gone out and before the next begins, so GSA appears
  // once although the log holds it twice.
  write(firmware(GPSSetup::UBXGSA, 16));  // GSA off from the third second on
  run_to(ub, 7500 * kNsPerMs);
  std::string s2 = rx_text(ub, 2000000, 3000000);
  // 23 + 13 characters: both lines with the log's LF turned into CR LF. ZDA and the PGRME line are
  // not among the sentences the receiver puts out, so they are left out.
  EXPECT_EQ(s2.substr(0, 36), "$GPGGA,100000.00,a*00\r\n$GPGSA,x*00\r\n");
  EXPECT_EQ(s2.substr(36), bytes_of(ubx(0x05, 0x01, {0x06, 0x01}))) << "the acknowledgement goes on";
  EXPECT_EQ(rx_text(ub, 3000000, 4000000), "$GPGGA,100001.00,b*00\r\n");
  EXPECT_EQ(rx_text(ub, 4000000, 5000000), "$GPGGA,100002.00,c*00\r\n");
  // When the log ends, the receiver's own sentences do not come back.
  EXPECT_EQ(rx_text(ub, 5000000), "") << "the log is over";
}

TEST(ReceiverLog, RawReplaySendsTheBytesAsTheyAre) {
  BoardReset reset;
  std::string body = "$GPGGA,1*00\n" + bytes_of(ubx(0x05, 0x01, {0x06, 0x01})) + "no line end";
  std::string path = write_file("/raw.log", "# header\n" + body);
  test::UnitBoard& ub = board("0.5s gps log " + path + " raw\n");
  // Before 1 s no sentence has been sent, so what is on the wire is the replay alone.
  run_to(ub, 900 * kNsPerMs);
  // Raw replay keeps the lone LF, lets the UBX frame through and adds no line end; just the
  // leading comment is missing.
  EXPECT_EQ(rx_text(ub), body);
}

TEST(UbloxReceiver, RelativeSatelliteChangesCountFromWhatIsInUseThen) {
  BoardReset reset;
  // Two presses in one instant are two satellites, not one; the count stops at
  // 0; before any `gps sats N` it counts from the cold start's 9.
  test::UnitBoard& ub = board("0s gps sats 8\n2.5s gps sats +1\n2.5s gps sats +1\n3.5s gps sats -5\n"
                              "4.5s gps sats -99\n5.5s gps sats +3\n");
  run_to(ub, 7500 * kNsPerMs);
  // Second by second: 8, 8, then 8 + 1 + 1 = 10, 10 - 5 = 5, 5 - 99 held at 0, and 0 + 3 = 3. The
  // last step shows that the count goes on from 0 and not from -94.
  const char* want[] = {"08", "08", "10", "05", "00", "03"};
  for (int s = 1; s <= 6; ++s) {
    std::vector<std::string> lines = lines_of(rx_text(ub, s * 1000000ull, (s + 1) * 1000000ull));
    ASSERT_FALSE(lines.empty()) << "second " << s;
    EXPECT_EQ(field(lines[0], 7), want[s - 1]) << "second " << s;
  }
  BoardReset again;
  // By 40.5 s the cold start has settled on 9, so one more makes 10.
  test::UnitBoard& cold = board("40.5s gps sats +1\n");
  run_to(cold, 42500 * kNsPerMs);
  std::vector<std::string> lines = lines_of(rx_text(cold, 41000000ull, 42000000ull));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(field(lines[0], 7), "10");
}

// --- scenario lines

struct ParseCase {
  const char* line;
  const char* error;  // "" when the line is fine
};

// The error is a part of the expected message, so entries can quote just what matters. A sign
// makes the number a change: +1 and -1 are fine, +0 changes nothing and is refused, and +100 is
// beyond the range.
const ParseCase kParse[] = {
    {"0s gps sats 8", ""},
    {"0s gps sats 100", "`gps sats 100`: expected `gps sats N`, the satellites in use, N from 0 to 99"},
    {"0s gps sats", "expected `gps sats N`"},
    {"0s gps sats +1", ""},
    {"0s gps sats -1", ""},
    {"0s gps sats +0", "or `gps sats +N` / `gps sats -N`"},
    {"0s gps sats +100", "expected `gps sats N`"},
    {"0s gps utc 12:35:19", ""},
    {"0s gps utc 24:00:00", "expected `gps utc HH:MM:SS`"},
    {"0s gps utc 12:35", "expected `gps utc HH:MM:SS`"},
    {"0s gps fix maybe", "expected `gps fix on` or `gps fix off`"},
    {"0s gps silent now", "expected `gps silent` without arguments"},
    {"0s gps ack late 250", ""},
    {"0s gps ack late", "expected `gps ack on`, `gps ack off`, `gps ack nak`, `gps ack late MS`"},
    {"0s gps ack late -5", "(MS from 0 to 60000)"},
    {"0s gps ack sometimes", "`gps ack sometimes`: expected"},
    {"gps cut", "`gps cut` happens at a moment: give it a time"},
    {"5s gps raw", "`gps raw`: expected the text to send"},
    {"5s gps raw \"unclosed", "`gps raw`: the text has no closing \""},
    {"0s gps log", "expected `gps log FILE`, `gps log FILE raw` or `gps log off`"},
    {"0s gps log a.log fast", "expected `gps log FILE`, `gps log FILE raw` or `gps log off`"},
    {"0s gps log no-such-file.log", "`gps log no-such-file.log`: cannot read the log"},
    {"0s gps hover", "`gps hover`: expected one of `gps sats N`"},
};

TEST(GpsScenarioLines, NameTheLineAndWhatWasExpected) {
  for (const ParseCase& c : kParse) {
    sim::Scenario sc;
    sim::ScenarioError err;
    // Two lines come before the one under test, so that a wrong line count would show.
    std::string text = "end 10s\n# the line under test comes third\n" + std::string(c.line) + "\n";
    bool ok = sim::parse_scenario(text, "/tmp/skyref-scenario/case.txt", &sc, &err);
    if (*c.error == 0) {
      EXPECT_TRUE(ok) << c.line << ": " << err.format();
      continue;
    }
    ASSERT_FALSE(ok) << c.line;
    EXPECT_EQ(err.line, 3) << c.line;
    std::string msg = err.format();
    // The message must begin with the path and line.
    EXPECT_EQ(msg.rfind("/tmp/skyref-scenario/case.txt:3: ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.error), std::string::npos) << c.line << "\n  got: " << msg;
  }
}

TEST(GpsScenarioLines, ALogIsFoundBesideTheScenario) {
  std::string dir = testing::TempDir() + "/beside";
  std::filesystem::create_directories(dir + "/logs");
  write_file("/beside/logs/short.log", "#c\n$GPGGA,1*00\n");
  sim::Scenario sc;
  sim::ScenarioError err;
  // The log's name is taken relative to the directory of the scenario's path. That path need not
  // exist: the text is passed in, and run.txt is never written.
  ASSERT_TRUE(sim::parse_scenario("0s gps log logs/short.log\n", dir + "/run.txt", &sc, &err)) << err.format();
  ASSERT_EQ(sc.actions.size(), 1u);
  const sim::GpsAction* gps = sc.actions[0].as<sim::GpsAction>();
  ASSERT_NE(gps, nullptr);
  const sim::GpsLog& log = std::get<sim::GpsLog>(*gps);
  EXPECT_EQ(log.path, dir + "/logs/short.log");
  EXPECT_EQ(std::string(log.bytes.begin(), log.bytes.end()), "$GPGGA,1*00\n");
  EXPECT_FALSE(sim::parse_scenario("0s gps log logs/short.log\n", "/elsewhere/run.txt", &sc, &err));
  // The error gives the full path that was tried, so the user can see where the log was looked
  // for.
  EXPECT_NE(err.format().find("/elsewhere/logs/short.log"), std::string::npos) << err.format();
  EXPECT_NE(err.format().find("beside the scenario file"), std::string::npos) << err.format();
}

// Asked for NAV-PVT and NAV-EOE (as gpsd asks a u-blox), it puts them out each
// second after the sentences, from the same sky: fix, satellites, time, place.
TEST(UbloxReceiver, PutsOutNavPvtFromTheSameSkyOnceAskedFor) {
  BoardReset reset;
  test::UnitBoard& ub = board("0s gps sats 6\n0s gps utc 23:59:58\n3500ms gps sats 2\n");
  run_to(ub, 500 * kNsPerMs);
  // Both messages are requested before the first second, so each of the seconds 1 to 4 carries one
  // of them.
  write(ubx(0x06, 0x01, {0x01, 0x07, 1}));
  write(ubx(0x06, 0x01, {0x01, 0x61, 1}));
  run_to(ub, 4900 * kNsPerMs);
  std::vector<Frame> pvt, eoe;
  for (const Frame& f : frames_in(rx_bytes(ub))) {
    if (f.cls == 0x01 && f.id == 0x07) pvt.push_back(f);
    if (f.cls == 0x01 && f.id == 0x61) eoe.push_back(f);
  }
  // The payloads are indexed below, so a missing frame must stop the test here.
  ASSERT_EQ(pvt.size(), 4u);
  ASSERT_EQ(eoe.size(), 4u);
  auto u32 = [](const std::vector<uint8_t>& p, size_t o) {
    return uint32_t{p[o]} | uint32_t{p[o + 1]} << 8 | uint32_t{p[o + 2]} << 16 | uint32_t{p[o + 3]} << 24;
  };
  const std::vector<uint8_t>& a = pvt[0].payload;  // 23:59:59 on Tuesday 2026-12-22
  ASSERT_EQ(a.size(), 92u);
  EXPECT_EQ(a[4] | a[5] << 8, 2026);
  EXPECT_EQ(a[6], 12);
  EXPECT_EQ(a[7], 22);
  EXPECT_EQ(a[8], 23);
  EXPECT_EQ(a[10], 59);
  // The GPS week starts on Sunday, so Tuesday has 2 full days behind it: 172800 + 86399 + 18 =
  // 259217 s, sent as milliseconds.
  EXPECT_EQ(u32(a, 0), (2u * 86400 + 86399 + 18) * 1000) << "GPS time of week, 18 leap seconds ahead";
  // The end-of-epoch message carries the same time of week, which ties it to its NAV-PVT.
  EXPECT_EQ(u32(eoe[0].payload, 0), u32(a, 0));
  EXPECT_EQ(a[20], 3);     // 3D fix
  EXPECT_EQ(a[21] & 1, 1); // gnssFixOK
  EXPECT_EQ(a[23], 6);
  // Latitude is in units of 1e-7 degrees: 17.11399 / 60 = 0.2852332, so 47.2852332 degrees.
  EXPECT_EQ(static_cast<int32_t>(u32(a, 28)), 472852332);  // 47 deg 17.11399 min, as GGA says
  const std::vector<uint8_t>& b = pvt[1].payload;  // past midnight: the next day
  EXPECT_EQ(b[7], 23);
  EXPECT_EQ(b[8], 0);
  // The fourth frame is from 4 s, after the drop to 2 satellites at 3.5 s.
  const std::vector<uint8_t>& c = pvt[3].payload;  // 2 satellites: no fix
  EXPECT_EQ(c[20], 0);
  EXPECT_EQ(c[21] & 1, 0);
  EXPECT_EQ(c[23], 2);
}

}  // namespace
