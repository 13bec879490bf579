// How a recorded log is cut into sentences for the replay: binary frames skipped
// by their length, a sentence begun only at `$`, a talker, a type and a comma.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/nmea_log.h"
#include "support/ubx_frame.h"

namespace {

// A CASIC frame with its checksum: (id << 24) + (class << 16) + length plus the
// payload as little-endian 32-bit words.
std::string casic(uint8_t cls, uint8_t id, const std::string& payload) {
  std::string f = {'\xBA', '\xCE', static_cast<char>(payload.size() & 0xFF), static_cast<char>(payload.size() >> 8),
                   static_cast<char>(cls), static_cast<char>(id)};
  f += payload;
  uint32_t sum = (uint32_t{id} << 24) + (uint32_t{cls} << 16) + static_cast<uint32_t>(payload.size());
  for (size_t k = 0; k < payload.size(); k += 4) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4 && k + b < payload.size(); ++b) word |= uint32_t{uint8_t(payload[k + b])} << (8 * b);
    sum += word;
  }
  for (int b = 0; b < 4; ++b) f += static_cast<char>(sum >> (8 * b));
  return f;
}

std::string ubx(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f = test::ubx(cls, id, payload);
  return std::string(f.begin(), f.end());
}

std::vector<std::vector<std::string>> seconds_of(const std::string& log) {
  return sim::log_seconds(std::vector<uint8_t>(log.begin(), log.end()));
}

TEST(LogSentences, BinaryBeforeASentenceOnItsLineDoesNotSwallowIt) {
  const std::string gga1 = "$GNGGA,120000.00,4717.1,N,00833.9,E,1,08,1.0,499.6,M,48.0,M,,*5B";
  const std::string gga2 = "$GNGGA,120001.00,4717.1,N,00833.9,E,1,08,1.0,499.6,M,48.0,M,,*5A";
  const std::string gga3 = "$GNGGA,120002.00,4717.1,N,00833.9,E,1,08,1.0,499.6,M,48.0,M,,*59";
  const std::string gga4 = "$GNGGA,120003.00,4717.1,N,00833.9,E,1,08,1.0,499.6,M,48.0,M,,*58";
  // A payload that holds `$` bytes and even the start of a sentence: skipped by
  // the frame's length, whatever is in it.
  const std::string with_dollars = "$\x24$GPGGA,1" + std::string("\0\x7f\x24\x01", 4) + "xx";
  const std::string log =
      // binary bytes with `$` in them, glued before the sentence on its line
      std::string("\x01\x24\x9c\x24\x24\x11", 6) + gga1 + "\r\n" +
      casic(0x01, 0x03, with_dollars) + "$GNRMC,120000.00,A,4717.1,N,00833.9,E,0.0,,241226,,,A*6C\r\n" +
      // a CASIC frame between two lines, another glued before a sentence
      casic(0x05, 0x01, "") + "\r\n" + casic(0x0A, 0x04, std::string("ABCD$\x01\x02", 7)) + gga2 + "\r\n" +
      // a UBX frame whose payload holds `$`, and a `$` that starts no sentence
      ubx(0x01, 0x07, {0x24, 0x24, 0x47, 0x24}) + "$G$GP,$12345," + gga3 + "\r\n" +
      // damaged sentences stay as recorded: a bad checksum, a GGA glued after a cut GSV
      "$GPGGA,120003.00,,,,,0,00,99.99,,,,,,*00\r\n" + "$GPGSV,3,3,12,06,08,270,,16,01,090,$" + gga4.substr(1) + "\r\n" +
      // bytes that only look like the start of a CASIC frame (no checksum fits) are
      // passed over one at a time
      std::string("\xBA\xCE\x40\x00\x01", 5) + gga4 + "\r\n";

  const std::vector<std::vector<std::string>> want = {
      {gga1, "$GNRMC,120000.00,A,4717.1,N,00833.9,E,0.0,,241226,,,A*6C"},
      {gga2},
      {gga3},
      {"$GPGGA,120003.00,,,,,0,00,99.99,,,,,,*00", "$GPGSV,3,3,12,06,08,270,,16,01,090,$" + gga4.substr(1), gga4},
  };
  EXPECT_EQ(seconds_of(log), want);
}

TEST(LogSentences, ASentenceBeginsOnlyAtDollarTalkerTypeAndComma) {
  struct Case {
    const char* line;
    bool sentence;
  } cases[] = {
      {"$GPGGA,", true},   {"$BDGSV,1", true},  {"$PGRME,1", true},  // proprietary, as recorded
      {"$GPGGA*47", false}, {"$GPGG,A", false}, {"$gpgga,", false}, {"$GP1GA,", false}, {"$", false},
  };
  for (const Case& c : cases) {
    auto got = seconds_of(std::string(c.line) + "\r\n");
    EXPECT_EQ(got.size() == 1 && got[0].size() == 1, c.sentence) << c.line;
  }
}

}  // namespace
