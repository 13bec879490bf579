// The saved-frequency record: EEPROM bytes 0..3, little-endian hertz, blank when
// never written or zeroed, and never a value the program could not have saved.
#include <gtest/gtest.h>

#include "sketch_parts.h"

namespace {

// Added to a byte's index, this gives the place in flash that stands behind the same byte of the
// RAM copy.
constexpr uint32_t kSector = sim::board_design::kEepromSectorOffset;

// The bytes go in stored order, low byte first, and `b` must hold at least four of them. The
// newline completes the scenario line, so fresh_board() takes the result as it is.
std::string eeprom_line(const std::vector<uint8_t>& b) {
  char line[64];
  snprintf(line, sizeof line, "eeprom %02X %02X %02X %02X\n", b[0], b[1], b[2], b[3]);
  return line;
}

// 8000 is 0x1F40, so it must be stored as 40 1F 00 00.
TEST(SavedFrequency, SaveWritesTheRecordLittleEndianIntoFlash) {
  struct Case {
    uint32_t hz;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {8000, {0x40, 0x1F, 0x00, 0x00}},
      {160000000, {0x00, 0x68, 0x89, 0x09}},
      {10000000, {0x80, 0x96, 0x98, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    test::UnitBoard& ub = test::fresh_board();
    test::bring_up_sketch_parts();
    EEPROMFrequency::save(static_cast<int32_t>(c.hz));
    for (int i = 0; i < 4; ++i) {
      // Both places are compared because a save that changed only the RAM copy would pass here and
      // be lost at the next start.
      EXPECT_EQ(EEPROM.read(i), c.bytes[i]) << "RAM copy, byte " << i;
      EXPECT_EQ(ub.board->flash().read(kSector + i), c.bytes[i]) << "flash, byte " << i;
    }
  }
}

// 0 stands for no frequency. The bounds 8000 and 160000000 are themselves valid, and one hertz
// outside either reads as 0.
TEST(SavedFrequency, ReadsTheRecordOrNoFrequency) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t hz;
    const char* why;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0, "erased flash: never saved"},
      {{0x00, 0x00, 0x00, 0x00}, 0, "a saved 0"},
      {{0x40, 0x1F, 0x00, 0x00}, 8000, "the lowest frequency"},
      {{0x00, 0x68, 0x89, 0x09}, 160000000, "the highest frequency"},
      {{0xFF, 0x00, 0xFF, 0x00}, 16711935, "0x00 and 0xFF mixed is a frequency"},
      {{0x3F, 0x1F, 0x00, 0x00}, 0, "7,999 Hz is never saved"},
      {{0x01, 0x00, 0x00, 0x00}, 0, "1 Hz is never saved"},
      {{0x01, 0x68, 0x89, 0x09}, 0, "160,000,001 Hz is beyond the synthesiser"},
      {{0x00, 0x00, 0x00, 0x80}, 0, "bit 31 set: no negative frequency"},
      {{0x80, 0x96, 0x98, 0xFF}, 0, "a record half programmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::fresh_board(eeprom_line(c.bytes));
    test::bring_up_sketch_parts();
    EXPECT_EQ(EEPROMFrequency::read(), c.hz);
    EXPECT_EQ(EEPROMFrequency::value, c.hz);
  }
}

// Every byte of these is 0x00 or 0xFF: they must not pass for a blank record.
TEST(SavedFrequency, FrequenciesOfOnly00AndFFBytesComeBackFromFlash) {
  // All six lie between 8000 and 160000000, so read() has to return them. 65280 is 0xFF00, stored
  // as 00 FF 00 00.
  for (uint32_t hz : {65280u, 65535u, 16711680u, 16711935u, 16776960u, 16777215u}) {
    SCOPED_TRACE(hz);
    test::fresh_board();
    test::bring_up_sketch_parts();
    EEPROMFrequency::save(static_cast<int32_t>(hz));
    EEPROM.begin(4);  // the RAM copy again from flash, as at the next start
    EXPECT_EQ(EEPROMFrequency::read(), static_cast<int32_t>(hz));
  }
}

TEST(SavedFrequency, SavingTheStoredValueAgainTouchesNoFlash) {
  test::UnitBoard& ub = test::fresh_board("eeprom 80 96 98 00\n");
  test::bring_up_sketch_parts();
  EEPROMFrequency::save(10000000);
  EXPECT_TRUE(ub.of("flash").empty());
  // One hertz more turns the low byte from 80 into 81. The two entries counted below are both from
  // this save, as the one before left none.
  EEPROMFrequency::save(10000001);
  EXPECT_EQ(ub.of("flash").size(), 2u) << "one erase and one program for a new value";
}

}  // namespace
