// The flash file between power-ups: each commit is in it the moment the commit
// ends, and a writer stopped at any moment leaves the old image or the new one.
#include <gtest/gtest.h>

#include <EEPROM.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/board.h"
#include "sim/hardware_map.h"
#include "support/unit_board.h"

namespace {

constexpr uint32_t kRecord = sim::board_design::kEepromSectorOffset;

std::string image_dir() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/skyref-flash-file-XXXXXX";
    dir = mkdtemp(tmpl);
    atexit([] {
      for (const char* f : {"/flash.img", "/flash.img.tmp"}) unlink((dir + f).c_str());
      rmdir(dir.c_str());
    });
  }
  return dir;
}

// The first byte of the record as a fresh board would read it from `path`,
// or -1 when the file is no flash image.
int first_byte_in(const std::string& path) {
  test::UnitBoard& ub = test::fresh_board("", sim::kForever);
  sim::FlashChip reader(*ub.board);
  std::string err;
  if (!reader.load(path, &err)) return -1;
  return reader.read(kRecord);
}

test::UnitBoard& board_on(const std::string& path) {
  return test::fresh_board("", sim::kForever, [&](sim::BoardConfig& c) { c.flash_path = path; });
}

void commit_byte(uint8_t value) {
  EEPROM.begin(4);
  EEPROM.write(0, value);
  EEPROM.commit();
}

TEST(FlashFile, EachCommitIsInTheFileWhenItEnds) {
  const std::string path = image_dir() + "/flash.img";
  unlink(path.c_str());
  test::UnitBoard& ub = board_on(path);
  commit_byte(0x11);
  // The power-up has not ended: no finish(), as when the process is killed.
  EXPECT_EQ(first_byte_in(path), 0x11);
  board_on(path);
  commit_byte(0x22);
  EXPECT_EQ(first_byte_in(path), 0x22);
  EXPECT_TRUE(ub.board->flash_save_error().empty());
}

struct Stop {
  const char* why;
  long after_bytes;
  bool before_rename;
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.why; }

void commit_stopped(const std::string& path, const Stop& s) {
  board_on(path);
  sim::FlashChip::stop_for_tests.after_bytes = s.after_bytes;
  sim::FlashChip::stop_for_tests.before_rename = s.before_rename;
  commit_byte(0x22);
  _exit(0);  // the writer was not stopped
}

class FlashFileWriterStopped : public testing::TestWithParam<Stop> {};

TEST_P(FlashFileWriterStopped, LeavesTheOldImageWhole) {
  const Stop s = GetParam();
  const std::string path = image_dir() + "/flash.img";
  unlink(path.c_str());
  board_on(path);
  commit_byte(0x11);
  ASSERT_EQ(first_byte_in(path), 0x11);

  // The child stands for a simulator killed while it writes.
  EXPECT_EXIT(commit_stopped(path, s), testing::ExitedWithCode(sim::FlashChip::kStoppedExit), "");
  EXPECT_EQ(first_byte_in(path), 0x11);

  // What the stopped writer left behind is no obstacle to the next save.
  board_on(path);
  commit_byte(0x33);
  EXPECT_EQ(first_byte_in(path), 0x33);
}

// The image of one record sector: 8 bytes of magic, 16 of counts, then 4 of
// index and 4096 of sector.
INSTANTIATE_TEST_SUITE_P(Stops, FlashFileWriterStopped,
                         testing::Values(Stop{"before any byte", 0, false}, Stop{"inside the magic", 5, false},
                                         Stop{"inside the counts", 20, false},
                                         Stop{"inside the sector", 2000, false},
                                         Stop{"one byte short", 8 + 16 + 4 + 4096 - 1, false},
                                         Stop{"written and synced, not renamed", -1, true}),
                         [](const testing::TestParamInfo<Stop>& i) { return "case" + std::to_string(i.index); });

TEST(FlashFile, ASaveThatCannotBeWrittenIsAFailureOfTheBoard) {
  test::UnitBoard& ub = board_on("/nonexistent-skyref-folder/flash.img");
  testing::internal::CaptureStderr();
  commit_byte(0x11);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(ub.board->flash_save_error(), "");
  EXPECT_NE(said.find("/nonexistent-skyref-folder/flash.img"), std::string::npos) << said;
  EXPECT_NE(said.find("not kept"), std::string::npos) << said;
}

}  // namespace
