// A power failure at every byte of a save: the commit erases the 4 KB sector
// (4096 bytes as the flash counts them) and programs the 256-byte RAM copy, 4352
// bytes in all. Whatever byte the power fails after, the next start must read
// the old frequency, the new one or none, never another value.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sketch_parts.h"

namespace {

constexpr int kCommitBytes = 4096 + 256;

enum class Reads { kOld, kNone, kNew, kOther };

// Where the flash image lies between the two power-ups of one case.
std::string image_path() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/skyref-cut-XXXXXX";
    dir = mkdtemp(tmpl);
    atexit([] {
      unlink((dir + "/flash.img").c_str());
      rmdir(dir.c_str());
    });
  }
  return dir + "/flash.img";
}

std::string eeprom_line(uint32_t hz) {
  char line[64];
  snprintf(line, sizeof line, "eeprom %02X %02X %02X %02X\n", hz & 0xFF, (hz >> 8) & 0xFF, (hz >> 16) & 0xFF,
           hz >> 24);
  return line;
}

// One power-up saves `new_hz` over `old_hz` and loses its power after `cut`
// bytes of the commit; the flash image passes to the next power-up as it does
// between two board processes, and that one reads the record at its start.
Reads save_cut_then_read(uint32_t old_hz, uint32_t new_hz, int cut, const std::string& image, bool* cut_struck) {
  unlink(image.c_str());
  std::string scenario = (old_hz ? eeprom_line(old_hz) : std::string()) + "0s flash cut " + std::to_string(cut) + "\n";
  test::UnitBoard& ub = test::fresh_board(scenario, sim::kForever, [&](sim::BoardConfig& c) { c.flash_path = image; });
  EEPROM.begin(4);
  *cut_struck = false;
  try {
    EEPROMFrequency::save(static_cast<int32_t>(new_hz));
    std::string err;
    EXPECT_TRUE(ub.board->finish(sim::RunEnded{sim::RunEnded::Why::kTimeUp, ub.board->now(), 0}, &err)) << err;
  } catch (const sim::RunEnded& how) {
    *cut_struck = how.why == sim::RunEnded::Why::kPowerCut;
    std::string err;
    EXPECT_TRUE(ub.board->finish(how, &err)) << err;
  }

  test::fresh_board("", sim::kForever, [&](sim::BoardConfig& c) {
    c.flash_path = image;
    c.first_power_up = false;
  });
  EEPROM.begin(4);
  uint32_t got = static_cast<uint32_t>(EEPROMFrequency::read());
  if (got == new_hz) return Reads::kNew;
  if (got == 0) return Reads::kNone;  // over a blank record, the old value is none too
  if (got == old_hz) return Reads::kOld;
  return Reads::kOther;
}

struct Pair {
  const char* why;
  uint32_t old_hz;  // 0: blank flash
  uint32_t new_hz;
};

void PrintTo(const Pair& p, std::ostream* os) { *os << p.why; }

class PowerCutAtEveryByte : public testing::TestWithParam<Pair> {
 protected:
  // Some 9000 saves per case: what is judged here is the chip, not the disk.
  void SetUp() override { sim::FlashChip::skip_fsync_for_tests = true; }
  void TearDown() override { sim::FlashChip::skip_fsync_for_tests = false; }
};

// The record's top byte is 0xFF until the fourth byte is programmed, so a part
// record lies beyond 160 MHz and reads as none; from byte 4100 on the whole
// record is in.
TEST_P(PowerCutAtEveryByte, LeavesTheOldFrequencyTheNewOneOrNone) {
  const Pair& p = GetParam();
  const std::string image = image_path();
  // Counts over the three stretches of the commit: the erase, the first four
  // bytes of the page (the record), and the rest of the page.
  struct Stretch {
    int from, to;
    int counts[3] = {};
  } stretches[] = {{0, 4095}, {4096, 4099}, {4100, kCommitBytes}};
  for (Stretch& s : stretches) {
    for (int cut = s.from; cut <= s.to; ++cut) {
      bool struck = false;
      Reads r = save_cut_then_read(p.old_hz, p.new_hz, cut, image, &struck);
      ASSERT_TRUE(struck) << "cut after " << cut << " bytes";
      ASSERT_NE(r, Reads::kOther) << "cut after " << cut << " bytes";
      ++s.counts[static_cast<int>(r)];
    }
  }
  auto counts = [](const Stretch& s) {
    return std::to_string(s.counts[0]) + " old, " + std::to_string(s.counts[1]) + " none, " +
           std::to_string(s.counts[2]) + " new";
  };
  // Nothing changes until the erase is over (over a blank record, old is none).
  EXPECT_EQ(counts(stretches[0]), p.old_hz ? "4096 old, 0 none, 0 new" : "0 old, 4096 none, 0 new");
  // Erased, then one to three bytes of the record in: its top byte reads 0xFF.
  EXPECT_EQ(counts(stretches[1]), "0 old, 4 none, 0 new");
  EXPECT_EQ(counts(stretches[2]), "0 old, 0 none, 253 new");
}

INSTANTIATE_TEST_SUITE_P(Saves, PowerCutAtEveryByte,
                         testing::Values(Pair{"a one hertz change as the editor makes it", 10000000, 10000001},
                                         // FF FF FF 00: erased and part-programmed it reads blank as well
                                         Pair{"a new value of 00 and FF bytes only", 160000000, 16777215},
                                         Pair{"the first save over a blank record", 0, 8000}),
                         [](const testing::TestParamInfo<Pair>& i) {
                           std::string n;
                           for (const char* c = i.param.why; *c; ++c) n += isalnum(*c) ? *c : '_';
                           return n;
                         });

// A cut asked for beyond the commit's last byte: the power stays on and the new
// value is kept.
TEST(PowerCutBeyondTheCommit, NeverStrikes) {
  const std::string image = image_path();
  bool struck = true;
  EXPECT_EQ(save_cut_then_read(10000000, 10000001, kCommitBytes + 1, image, &struck), Reads::kNew);
  EXPECT_FALSE(struck);
}

}  // namespace
