// The file a runner hands to a board process: what is written comes back the
// same, and a file the reader does not fully understand is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim/board_config_file.h"
#include "tools/launcher/work_folder.h"

namespace {

// Binary mode keeps the bytes as they are, which the comparison of two written files relies on.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The test framework makes a new fixture for each test, so each one starts with its own folder and
// scenario file and none sees another's files.
class BoardConfigFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    // A failed assertion in SetUp keeps the test body from running, so no test goes on without its
    // folder.
    ASSERT_TRUE(dir_.make("skyref-config-test", &err)) << err;
    scenario_ = dir_ / "s.txt";
    // The temporary stream closes at the end of this statement, so the scenario is complete on
    // disk before a reader opens it.
    std::ofstream(scenario_) << "0s gps sats 8\n12s knob cw 2\nend 20s\n";
  }
  // A configuration with every field away from its default.
  void fill(sim::BoardConfig* c, sim::RunnerLink* l) const {
    // Only the path is set; the actions in `c` stay empty, so those found after reading must come
    // from the scenario file.
    c->scenario.path = scenario_;
    c->flash_path = dir_ / "flash.img";
    c->first_power_up = false;
    // The odd nanosecond shows up rounding: a file that kept only milliseconds would bring back 14
    // s exactly and fail the comparison.
    c->from = 14 * sim::kNsPerSecond + 1;
    c->until = sim::kForever;
    c->until_is_power_off = true;
    c->trace_kinds = 0x5a5;
    c->page_push = true;
    c->exact = true;
    c->gfx_library = dir_ / "Adafruit_GFX_Library";
    // Two entries, so that the separator between them is tried as well.
    c->consumed_cuts = {3, 17};
    c->gps_port = "/dev/ttyACM0";
    l->trace_path = dir_ / "t.jsonl";
    l->trace_fd = 7;
    l->result_path = dir_ / "result";
    l->png_path = dir_ / "end.png";
    l->frames_dir = dir_ / "frames";
    l->frames_first = 42;
    l->png_scale = 9;
    l->png_colour = sim::PanelColour::kBlue;
    // Needs more digits than a stream prints by default: six would give 0.123457, which is not
    // equal to this value.
    l->realtime_speed = 0.1234567890123;
    l->control_fd = 5;
    l->history_path = dir_ / "history.txt";
    l->progress_fd = 9;
    // An hour is 3,600,000,000,000 ns, far beyond 32 bits, so a narrower type on the way would
    // change it.
    l->memory_every = 3600 * sim::kNsPerSecond;
  }

  launcher::WorkFolder dir_;
  std::string scenario_;
};

TEST_F(BoardConfigFile, WrittenAndReadBackIsTheSame) {
  sim::BoardConfig c;
  sim::RunnerLink l;
  fill(&c, &l);
  const std::string first = dir_ / "a.conf", second = dir_ / "b.conf";
  std::string err;
  ASSERT_TRUE(sim::write_board_config(first, c, l, &err)) << err;
  sim::BoardConfig rc;
  sim::RunnerLink rl;
  ASSERT_TRUE(sim::read_board_config(first, &rc, &rl, &err)) << err;

  EXPECT_EQ(rc.scenario.path, c.scenario.path);
  // The scenario has three lines, but `end 20s` is not counted among the actions: the two are the
  // receiver and the knob.
  EXPECT_EQ(rc.scenario.actions.size(), 2u);  // the scenario itself is read again
  EXPECT_EQ(rc.flash_path, c.flash_path);
  EXPECT_EQ(rc.first_power_up, c.first_power_up);
  EXPECT_EQ(rc.from, c.from);
  EXPECT_EQ(rc.until, c.until);
  EXPECT_EQ(rc.until_is_power_off, c.until_is_power_off);
  EXPECT_EQ(rc.trace_kinds, c.trace_kinds);
  EXPECT_EQ(rc.page_push, c.page_push);
  EXPECT_EQ(rc.exact, c.exact);
  EXPECT_EQ(rc.gfx_library, c.gfx_library);
  EXPECT_EQ(rc.consumed_cuts, c.consumed_cuts);
  EXPECT_EQ(rc.gps_port, c.gps_port);
  EXPECT_EQ(rl.trace_path, l.trace_path);
  EXPECT_EQ(rl.trace_fd, l.trace_fd);
  EXPECT_EQ(rl.result_path, l.result_path);
  EXPECT_EQ(rl.png_path, l.png_path);
  EXPECT_EQ(rl.frames_dir, l.frames_dir);
  EXPECT_EQ(rl.frames_first, l.frames_first);
  EXPECT_EQ(rl.png_scale, l.png_scale);
  EXPECT_EQ(rl.png_colour, l.png_colour);
  EXPECT_EQ(rl.realtime_speed, l.realtime_speed);  // exactly: the speed paces the live board
  EXPECT_EQ(rl.control_fd, l.control_fd);
  EXPECT_EQ(rl.history_path, l.history_path);
  EXPECT_EQ(rl.progress_fd, l.progress_fd);
  EXPECT_EQ(rl.memory_every, l.memory_every);

  // And what was read writes the very same file: nothing is lost on the way.
  ASSERT_TRUE(sim::write_board_config(second, rc, rl, &err)) << err;
  // Also catches a key that is written but dropped by the reader, even if no check above names it:
  // fill() moved the fields off their defaults, so the second file would differ.
  EXPECT_EQ(slurp(first), slurp(second));
}

TEST_F(BoardConfigFile, TheDefaultsComeBackToo) {
  const std::string path = dir_ / "d.conf";
  std::string err;
  ASSERT_TRUE(sim::write_board_config(path, sim::BoardConfig{}, sim::RunnerLink{}, &err)) << err;
  sim::BoardConfig c;
  sim::RunnerLink l;
  c.from = 99;  // the reader sets what the file says, whatever was there
  ASSERT_TRUE(sim::read_board_config(path, &c, &l, &err)) << err;
  EXPECT_EQ(c.from, 0u);
  EXPECT_EQ(c.until, sim::kForever);
  EXPECT_EQ(l.trace_fd, -1);
  EXPECT_EQ(l.realtime_speed, 0);
}

TEST_F(BoardConfigFile, AFileTheReaderDoesNotFullyUnderstandIsRefused) {
  // Each case is one bad line and a fragment of the message it must cause. Some lie just past a
  // limit: 4294967296 is 2^32, one more than 32 bits hold, and 99999999999999999999 is above the
  // 64-bit maximum of 18446744073709551615. Others are malformed, such as the empty item in
  // `3,,4`.
  struct Case {
    const char* line;
    const char* said;  // part of the message
  } cases[] = {
      {"frobnicate=1", "unknown key `frobnicate`"},
      {"from=12x", "`12x` is not a value of `from`"},
      {"from=", "is not a value of `from`"},
      {"from=-1", "is not a value of `from`"},
      {"until=99999999999999999999", "is not a value of `until`"},
      {"trace_kinds=4294967296", "is not a value of `trace_kinds`"},
      {"png_scale=0", "is not a value of `png_scale`"},
      {"png_scale=33", "is not a value of `png_scale`"},
      {"control_fd=-2", "is not a value of `control_fd`"},
      {"page_push=2", "is not a value of `page_push`"},
      {"realtime_speed=fast", "is not a value of `realtime_speed`"},
      {"realtime_speed=-1", "is not a value of `realtime_speed`"},
      {"consumed_cuts=3,,4", "is not a value of `consumed_cuts`"},
      {"png_colour=green", "is not a value of `png_colour`"},
      {"a line without an equals sign", "expected key=value"},
      {"first_power_up=0", "`first_power_up` given twice"},
  };
  for (const Case& k : cases) {
    const std::string path = dir_ / "bad.conf";
    std::ofstream(path) << "first_power_up=1\n" << k.line << "\n";
    sim::BoardConfig c;
    sim::RunnerLink l;
    std::string err;
    // An EXPECT lets the remaining cases run after one fails; the case's line is printed to tell
    // them apart.
    EXPECT_FALSE(sim::read_board_config(path, &c, &l, &err)) << k.line;
    EXPECT_NE(err.find(k.said), std::string::npos) << k.line << ": " << err;
    EXPECT_NE(err.find("bad.conf:2"), std::string::npos) << k.line << ": " << err;  // where
  }
}

TEST_F(BoardConfigFile, ARunResultComesBackWithItsMemoryNotesAndItsError) {
  sim::RunResult r;
  r.end = 123456789;
  r.power_cut = true;
  r.cut_line = 4;
  r.next_frame = 77;
  sim::MemoryNote f;
  f.t = 5;
  f.at_end = true;
  f.scenario_lines = 2;
  f.now.strings = 3;
  f.high.trace = 4096;
  // The same note twice, so that checking the second one shows the reader gets past the first and
  // fills both.
  r.memory = {f, f};
  // The spaces matter: a reader that took only the first word would bring back "the".
  r.error = "the flash file is damaged";
  r.error_said = true;
  const std::string path = dir_ / "result";
  ASSERT_TRUE(sim::write_run_result(path, r));
  sim::RunResult back;
  std::string err;
  ASSERT_TRUE(sim::read_run_result(path, &back, &err)) << err;
  EXPECT_EQ(back.end, r.end);
  EXPECT_TRUE(back.power_cut);
  EXPECT_EQ(back.cut_line, 4);
  EXPECT_EQ(back.next_frame, 77);
  // Must be an ASSERT, since the lines below index element 1 and would read out of range in a
  // shorter list.
  ASSERT_EQ(back.memory.size(), 2u);
  EXPECT_EQ(back.memory[1].now.strings, 3);
  EXPECT_EQ(back.memory[1].high.trace, 4096);
  EXPECT_TRUE(back.memory[1].at_end);
  EXPECT_EQ(back.error, r.error);
  EXPECT_TRUE(back.error_said);
}

}  // namespace
