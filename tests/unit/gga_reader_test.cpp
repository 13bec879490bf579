// The GGA reader and the satellite search on an in-process board: the field
// slots, the time buffer, the line bound, the empty-line fault and the search's
// cycles. Lines come from the test over the UART wire with the receiver model
// silent; expected values are worked examples or come from an
// independent reader of the slot rule (support/gga_reference.h).
#include <gtest/gtest.h>

#include <Arduino.h>

#include <cstring>
#include <string>
#include <vector>

#include "OLED.h"
#include "getGPSData.h"
#include "host/diagnostics.h"
#include "host/serial_hooks.h"
#include "lookForSats.h"
#include "setLED.h"
#include "sim/board.h"
#include "support/test_names.h"
#include "support/gga_reference.h"
#include "support/unit_board.h"

extern int satNumber;
extern String Time;

namespace {

using sim::kNsPerMs;
using sim::kNsPerSecond;

constexpr sim::Nanos kByte = (10 * kNsPerSecond + 4800) / 9600;

std::string str_of(const String& s) { return std::string(s.c_str(), s.length()); }

// Drops the test's board at the end, with any events still queued on it that
// refer to the test's locals.
struct BoardReset {
  ~BoardReset() { sim::Board::install(nullptr); }
};

// A board whose receiver says nothing: the test puts every byte on the wire.
test::UnitBoard& quiet_board(sim::Nanos until = sim::kForever) {
  test::UnitBoard& ub = test::fresh_board("0s gps silent\n", until);
  setLED::begin();  // the fault blinks on it
  OLED::check();    // the screens draw into the panel buffer
  Serial1.begin(9600);
  Serial1.setTimeout(1500);
  memset(getGPSData::conTime, 0, sizeof getGPSData::conTime);
  return ub;
}

void send(const std::string& bytes) {
  sim::Board::get().uart().send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 9600);
}

// Sends `line` and reads it with the firmware's reader into `count` and `time`,
// which, like the firmware's globals, carry over from one line to the next.
void read_line(const std::string& line, int* count, std::string* time) {
  send(line);
  String t;
  for (char ch : *time) t += ch;
  getGPSData::sats(*count, t);
  *time = str_of(t);
}

TEST(GgaReader, WorkedLineGivesTimeAndSatellites) {
  quiet_board();
  int n = 0;
  std::string t;
  read_line("$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", &n, &t);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(t, "12:35:19");
}

// Lines read one after another on one board, so that the time buffer carries
// what earlier lines left in it.
struct LineSequence {
  const char* name;
  std::vector<std::string> lines;  // without their line feed
};

void PrintTo(const LineSequence& c, std::ostream* os) { *os << c.name; }


const std::string kGga = "$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r";

const LineSequence kSequences[] = {
    {"no fix: 00 satellites", {"$GPGGA,123520.00,,,,,0,00,99.99,,,,,,*6A\r"}},
    {"empty satellites field", {"$GPGGA,135658.997,5543.0326,N,03724.7205,E,0,,,165.6,M,14.6,M,,*7D\r"}},
    {"empty time field before any line: all NUL", {"$GPGGA,,,,,,0,00,99.99,,,,,,*48\r"}},
    {"short time field keeps a NUL and the older bytes", {kGga, "$GPGGA,1234,x,x,x,x,0,05,\r", "$GPGGA,,,,,,0,00,,\r"}},
    {"hhmmss without decimals", {"$GPGGA,200004,5504.4343,N,01025.5386,E,2,03,2.5,-9.1,M,43.9,M,,*62\r"}},
    {"fewer than eight fields: slot 7 is the last field again", {"$GPGGA,123519.00,4807.038,12\r"}},
    {"no comma at all: every slot is the whole line", {"12345678"}},
    {"a line ending in a comma: the slots behind it are empty", {"$GPGGA,123519.00,1,2,7,"}},
    {"the last field repeated gives its digits", {"$GPGGA,123519.00,1,2,7"}},
    {"shorter than eight characters: count and time stay", {kGga, "A,1234"}},
    {"seven characters have no slot 7: all stays", {kGga, "1234567", "$GPGGA,1234,x,x,x,x,0,05,\r", "12,45\r"}},
    {"one character, a CR alone: all stays", {kGga, "\r"}},
    {"a short line before any other leaves the power-up values", {"\r", kGga}},
    {"a NUL hides the commas behind it", {std::string("$GPGGA,1235") + '\0' + "19.00,4807.038,N,01131.000,E,1,08,0.9\r"}},
    {"a NUL right after a comma", {kGga, std::string("$GPGGA,") + '\0' + ",1,2,3,4,5,6,7\r"}},
    {"leading blanks and a sign before the count", {"$GPGGA,123519.00,,,,,0, -3,\r", "$GPGGA,123519.00,,,,,0,+12x,\r"}},
    {"a count beyond 32 bits stops at the limit", {"$GPGGA,123519.00,,,,,1,99999999999,\r"}},
    {"a damaged line with two checksums",
     {"$GPGGA,235952.00,0000.0000,N,00000.0000,E,0,00,0.0,,M,,M,,*00.0000,N,00000.0000,E,0,00,0.0,,M,,M,,*51\r"}},
    {"a GGA glued behind a cut GSV is read by position",
     {"$GPGSV,3,3,12,06,08,270,,16,01,090,,02,16,270,$GPGGA,000410.00,0000.0000,N,00000.0000,E,0,00,0.0,,M,,M,,*58\r"}},
    {"over the bound: the rest up to the line feed is dropped, the next line is whole",
     {std::string("$GPGGA,123519.00,") + std::string(130, '9') + ",", kGga}},
    {"commas only beyond the bound are not seen", {std::string(119, 'x') + ",5,6,7,8,9,10,11\r"}},
};

class GgaSlots : public testing::TestWithParam<LineSequence> {};

TEST_P(GgaSlots, CountAndTimeFollowTheSlotRule) {
  quiet_board();
  test::GgaReference ref;
  int n = 0;
  std::string t;  // as at power-up
  for (const std::string& line : GetParam().lines) {
    read_line(line + "\n", &n, &t);
    test::GgaReading want = ref.read(line);
    ASSERT_FALSE(want.empty);
    EXPECT_EQ(n, want.count) << "line: " << line;
    EXPECT_EQ(t, want.time) << "line: " << line;
    if (!t.empty()) {
      EXPECT_EQ(t.size(), 8u);
    }
    EXPECT_LE(getGPSData::str.length(), 120u);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, GgaSlots, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<LineSequence>& i) { return test::case_name(i.param.name); });

// A few of the cases above spelled out, so that the reference reader is held to
// the rule too.
TEST(GgaReader, SpelledOutCases) {
  quiet_board();
  int n = 0;
  std::string t;
  read_line(kGga + "\n", &n, &t);
  read_line("$GPGGA,1234,x,x,x,x,0,05,\r\n", &n, &t);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(t, std::string("12:34:\0" "9", 8));  // byte 4 NUL, byte 5 the older '9'
  read_line("$GPGGA,123519.00,1,2,7,\n", &n, &t);
  EXPECT_EQ(n, 0);
  read_line("$GPGGA,123519.00,1,2,7\n", &n, &t);
  EXPECT_EQ(n, 7);
  read_line("12345678\n", &n, &t);
  EXPECT_EQ(n, 12345678);
  EXPECT_EQ(t, "12:34:56");
  read_line(std::string("$GPGGA,1235") + '\0' + "19.00,1,08,\n", &n, &t);
  EXPECT_EQ(n, 1235);  // slot 7 is everything from 1235 on
  EXPECT_EQ(t, std::string("12:35:\0\0", 8));
}

// The fault 300 path: the error screen, then red for 300 ms and dark for 300 ms.
void expect_fault_300(const test::UnitBoard& ub, sim::Nanos not_before) {
  std::vector<uint64_t> red, dark;
  for (const auto& e : ub.of("led")) {
    if (e.t * sim::kNsPerUs < not_before) continue;
    (e.str("rgb") == "#ff0000" ? red : dark).push_back(e.t);
  }
  ASSERT_GE(red.size(), 3u) << "no red blinking";
  ASSERT_GE(dark.size(), 2u);
  EXPECT_NEAR(static_cast<double>(dark[0] - red[0]), 300000, 500);
  EXPECT_NEAR(static_cast<double>(red[1] - dark[0]), 300000, 500);
  bool screen = false;
  for (const auto& e : ub.of("text")) screen |= e.str("s") == "Can't access GPS";
  EXPECT_TRUE(screen) << "no error screen";
}

struct EmptyCase {
  const char* name;
  std::string bytes;  // on the wire
  size_t waiting;     // of them arrived when the call comes
  sim::Nanos fault_after;  // from the call
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

const EmptyCase kEmpty[] = {
    {"silence: no byte within 1500 ms", "", 0, 1500 * kNsPerMs},
    {"a line feed alone", "\n", 0, kByte},
    {"a line that starts with a NUL", std::string(1, '\0') + "GPGGA,123519.00,,,,,0,08,\r\n", 0, 28 * kByte},
    // One byte dropped and LF next is a bare CR LF, the receiver's own empty line.
    {"CR LF with the CR dropped", "\r\n", 1, kByte},
    // The LF of a line whose start was dropped is passed over once, no more.
    {"a dropped line's LF, then a second LF at once", "$GPGGA,12\r\n\n", 10, 2 * kByte},
    {"a dropped line's LF, then silence", "$GPGGA,12\r\n", 10, kByte + 1500 * kNsPerMs},
};

class GgaEmptyLine : public testing::TestWithParam<EmptyCase> {};

TEST_P(GgaEmptyLine, RaisesFault300) {
  const EmptyCase& c = GetParam();
  test::UnitBoard& ub = quiet_board(10 * kNsPerSecond);
  send(c.bytes);
  ub.board->advance_to(ub.board->now() + c.waiting * kByte);
  sim::Nanos start = ub.board->now();
  int n = 0;
  String t;
  EXPECT_THROW(getGPSData::sats(n, t), sim::RunEnded);
  std::vector<uint64_t> red;
  for (const auto& e : ub.of("led")) {
    if (e.str("rgb") == "#ff0000") red.push_back(e.t);
  }
  ASSERT_FALSE(red.empty());
  EXPECT_GE(red[0] * sim::kNsPerUs + kNsPerMs, start + c.fault_after);  // millis() counts whole ms
  EXPECT_LE(red[0] * sim::kNsPerUs, start + c.fault_after + 60 * kNsPerMs);  // after the error screen
  expect_fault_300(ub, start);
}

INSTANTIATE_TEST_SUITE_P(Lines, GgaEmptyLine, testing::ValuesIn(kEmpty),
                         [](const testing::TestParamInfo<EmptyCase>& i) { return test::case_name(i.param.name); });

TEST(GgaReader, DropsWhatIsWaitingAndReadsTheRestOfTheLine) {
  test::UnitBoard& ub = quiet_board();
  send(kGga + "\n");
  ub.board->advance_to(ub.board->now() + 20 * kByte);  // 20 bytes wait when the call comes
  int n;
  String t;
  getGPSData::sats(n, t);
  test::GgaReference ref;
  test::GgaReading want = ref.read(kGga.substr(20));
  EXPECT_EQ(n, want.count);
  EXPECT_EQ(str_of(t), want.time);
}

// A press let go just after a line's CR: what is waiting ends with the CR, and
// the LF comes first. It ends the line that was dropped, so the next line is read.
TEST(GgaReader, PassesOverTheLineFeedOfALineWhoseStartWasDropped) {
  test::UnitBoard& ub = quiet_board(10 * kNsPerSecond);
  send("$GPGGA,101500.00,,,,,1,05,,\r\n" + kGga + "\n");
  ub.board->advance_to(ub.board->now() + 28 * kByte);  // all but the LF
  int n = 5;
  String t = "10:15:00";
  ASSERT_NO_THROW(getGPSData::sats(n, t)) << "fault 300 on the LF";
  EXPECT_EQ(n, 8);
  EXPECT_EQ(str_of(t), "12:35:19");
}

TEST(GgaReader, WhileNothingReadsTheRingKeeps31BytesAndTheNextLineIsReadWhole) {
  test::UnitBoard& ub = quiet_board();
  send(kGga + "\n");
  ub.board->advance_to(ub.board->now() + 200 * kNsPerMs);  // a held button: nobody reads
  EXPECT_EQ(Serial1.available(), 31);
  EXPECT_TRUE(host::serial1_overflowed());
  ub.board->schedule(ub.board->now() + 500 * kNsPerMs, [] { send("$GPGGA,101500.00,,,,,1,05,,\r\n"); });
  int n;
  String t;
  getGPSData::sats(n, t);  // drops the 31 and waits for the next line
  EXPECT_EQ(n, 5);
  EXPECT_EQ(str_of(t), "10:15:00");
}

TEST(GgaReader, HundredThousandBytesWithoutLineFeedStayWithinTheBound) {
  BoardReset reset;
  test::UnitBoard& ub = quiet_board();
  std::string stream;
  while (stream.size() < 100000) stream += kGga;  // CR but never LF
  stream.resize(100000);
  send(stream);
  long before = host::string_live_allocations();
  unsigned longest = 0;
  long most_blocks = 0;
  // Look at the reader's line and the String heap every 100 ms while it reads.
  std::function<void()> look = [&] {
    longest = std::max(longest, getGPSData::str.length());
    most_blocks = std::max(most_blocks, host::string_live_allocations());
    if (!ub.board->uart().rx_wire_idle()) ub.board->schedule(ub.board->now() + 100 * kNsPerMs, look);
  };
  ub.board->schedule(ub.board->now() + 100 * kNsPerMs, look);
  int n;
  String t;
  getGPSData::sats(n, t);
  EXPECT_GE(ub.board->now(), 100000 * kByte + 1499 * kNsPerMs) << "the reader must wait for the stream to end";
  EXPECT_LE(longest, 120u);
  EXPECT_EQ(getGPSData::str.length(), 120u);
  EXPECT_LE(most_blocks - before, 3) << "String blocks grew while reading";
  test::GgaReference ref;
  test::GgaReading want = ref.read(stream);
  EXPECT_EQ(n, want.count);
  EXPECT_EQ(str_of(t), want.time);
}

// --- the satellite search

std::string gga_with(int sats, const std::string& time = "101500.00") {
  char buf[96];
  snprintf(buf, sizeof buf, "$GPGGA,%s,,,,,0,%02d,,,,,,,\r\n", time.c_str(), sats);
  return buf;
}

// The waiting bar's filled width as the panel buffer holds it now, or -1 when
// the bar is not on the screen. Its frame runs from x 60 to 121, so the widest
// fill (61) reaches the frame's right edge and looks like 60. The frame's top
// row tells it is there: the notice's text never reaches row 49.
int bar_width() {
  if (!display.getPixel(60, 49) || !display.getPixel(121, 49)) return -1;
  int w = 0;
  while (w < 60 && display.getPixel(61 + w, 55)) ++w;
  return w;
}

int as_seen(int width) { return width > 60 ? 60 : width; }

TEST(SatelliteSearch, WaitingBarWidthsOfTheFirstAndLaterCycles) {
  BoardReset reset;
  test::UnitBoard& ub = quiet_board(300 * kNsPerSecond);
  // A receiver that sends a line with 2 satellites every second while the bar
  // is on the screen, noting the width the line is read under.
  std::vector<int> widths;
  std::function<void()> feed = [&] {
    int w = bar_width();
    widths.push_back(w);
    if (w >= 0) send(gga_with(2));
    ub.board->schedule(ub.board->now() + kNsPerSecond, feed);
  };
  ub.board->schedule(kNsPerSecond, feed);
  EXPECT_THROW(lookForSats::search(), sim::RunEnded);

  std::vector<int> expected;
  for (int x = 0; x <= 123; ++x) expected.push_back(as_seen(x / 2));
  size_t i = 0;
  for (; i < expected.size() && i < widths.size(); ++i) ASSERT_EQ(widths[i], expected[i]) << "line " << i;
  // The notice stands in between: no bar, no line sent.
  size_t gap = 0;
  while (i < widths.size() && widths[i] == -1) ++i, ++gap;
  EXPECT_GE(gap, 3u);
  EXPECT_LE(gap, 4u);
  for (int x = 1; x <= 123 && i < widths.size(); ++x, ++i) ASSERT_EQ(widths[i], as_seen(x / 2)) << "second cycle, x " << x;
  ASSERT_GE(i, 124u + gap + 123u) << "the run ended before the second cycle did";

  // "Not enough!" holds for 4000 ms before the search screen comes back.
  uint64_t notice = 0, again = 0;
  for (const auto& e : ub.of("text")) {
    if (e.str("s") == "Not enough!" && !notice) notice = e.t;
    if (notice && !again && e.str("s") == "Finding") again = e.t;
  }
  ASSERT_NE(notice, 0u);
  EXPECT_GE(again - notice, 4000000u);
  EXPECT_LE(again - notice, 4100000u);
}

TEST(SatelliteSearch, TwoSatellitesGoOnThreeEndItAfter1500ms) {
  test::UnitBoard& ub = quiet_board(30 * kNsPerSecond);
  Time = "kept";
  std::vector<int> counts = {0, 2, 2, 3};
  sim::Nanos last_line_end = 0;
  for (size_t k = 0; k < counts.size(); ++k) {
    std::string line = gga_with(counts[k], k == 3 ? "123519.00" : "101500.00");
    sim::Nanos at = (k + 1) * kNsPerSecond;
    ub.board->schedule(at, [line] { send(line); });
    last_line_end = at + line.size() * kByte;
  }
  lookForSats::search();
  EXPECT_EQ(satNumber, 3);
  EXPECT_EQ(str_of(Time), "kept") << "the search reads into its own time text";
  std::vector<std::string> shown;
  uint64_t last_shown = 0;
  for (const auto& e : ub.of("text")) {
    if (e.num("x") == 85 && e.num("y") == 26) {
      shown.push_back(e.str("s"));
      last_shown = e.t;
    }
  }
  // The final count stays on the screen for 1500 ms before the search returns.
  EXPECT_GE((last_shown + 1) * sim::kNsPerUs, last_line_end);  // the trace counts whole microseconds
  EXPECT_GE(ub.board->now(), last_shown * sim::kNsPerUs + 1500 * kNsPerMs);
  EXPECT_LE(ub.board->now(), last_shown * sim::kNsPerUs + 1600 * kNsPerMs);  // and the push of the screen
  EXPECT_EQ(shown, (std::vector<std::string>{"0", "2", "2", "3"}));
}

TEST(SatelliteSearch, SilenceInsideTheSearchRaisesFault300) {
  test::UnitBoard& ub = quiet_board(20 * kNsPerSecond);
  ub.board->schedule(kNsPerSecond, [] { send(gga_with(1)); });
  EXPECT_THROW(lookForSats::search(), sim::RunEnded);
  expect_fault_300(ub, kNsPerSecond);
}

TEST(SatelliteSearch, LineStartingWithNulInsideTheSearchRaisesFault300) {
  test::UnitBoard& ub = quiet_board(20 * kNsPerSecond);
  ub.board->schedule(kNsPerSecond, [] { send(gga_with(1)); });
  ub.board->schedule(2 * kNsPerSecond, [] { send(std::string(1, '\0') + "GPGGA,101502.00,,,,,0,05,\r\n"); });
  EXPECT_THROW(lookForSats::search(), sim::RunEnded);
  expect_fault_300(ub, 2 * kNsPerSecond);
  std::vector<uint64_t> red;
  for (const auto& e : ub.of("led")) {
    if (e.str("rgb") == "#ff0000") red.push_back(e.t);
  }
  ASSERT_FALSE(red.empty());
  EXPECT_LT(red[0], 2100000u) << "the fault comes with the line, not after a time-out";
}

}  // namespace
