// The live board driven as a person would, in a real terminal: tmux runs it,
// send-keys types and capture-pane reads the screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/panel_render.h"
#include "support/board_run.h"

namespace {

class LiveBoard : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::shell("command -v tmux").empty()) << "tmux is not installed (tools/install-deps installs it)";
    dir_ = test::temp_dir();
    socket_ = "skyref-test-" + std::to_string(getpid());
  }
  void TearDown() override { test::shell(tmux() + " kill-server 2>/dev/null"); }

  std::string tmux() const { return "tmux -L " + socket_; }
  std::string screen() const { return test::shell(tmux() + " capture-pane -p -t live"); }
  void keys(const std::string& k) const { test::shell(tmux() + " send-keys -t live " + k); }
  // Waits up to `seconds` of wall time for the screen to show `what`.
  bool wait_for(const std::string& what, int seconds) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (screen().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // The receiver's UTC on the status line, or "" when none is shown.
  std::string utc() const {
    std::string s = screen();
    size_t at = s.find(", UTC ");
    return at == std::string::npos ? "" : s.substr(at + 6, 8);
  }
  // Waits up to `seconds` for the status line's UTC to move on `lines` times.
  bool wait_for_lines(int lines, int seconds) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string last = utc();
    while (lines > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::string now = utc();
      if (!now.empty() && now != last) --lines;
      last = now;
    }
    return lines == 0;
  }

  std::string dir_, socket_;
};

// One braille row of the panel as a scenario of the same firmware leaves it.
std::string braille_row(const std::string& scenario, int row) {
  auto r = test::run_board(scenario, {"--trace-kinds", "frame"});
  auto frames = r.of("frame");
  if (frames.empty()) return "";
  sim::PanelPicture p;
  auto bytes = sim::hex_bytes(frames.back().str("hex"));
  std::copy(bytes.begin(), bytes.end(), p.ram.begin());
  p.on = frames.back().flag("on");
  std::istringstream art(sim::render_braille(p));
  std::string line, rows;
  for (int i = 0; std::getline(art, line); ++i) {
    if (i == row) rows = line;
  }
  return rows;
}

// The monitor screen's frequency line for 2 MHz (y 36..39: the top of its text).
std::string frequency_rows_for_2mhz() { return braille_row("eeprom 80 84 1e 00\n0s gps sats 8\nend 6s\n", 9); }

// The setting screen's cursor line (y 40..43) with the cursor `taps` digits left
// of the units.
std::string cursor_row(int taps) {
  std::string s = "0s gps sats 8\n6s button hold 1500ms\n";
  for (int i = 0; i < taps; ++i) s += "9s button tap\n";
  return braille_row(s + "end 12s\n", 10);
}

TEST_F(LiveBoard, SetTwoMegahertzSaveItAndFindItAgainAfterAPowerCycle) {
  std::string rows = frequency_rows_for_2mhz(), units = cursor_row(0), millions = cursor_row(6);
  ASSERT_FALSE(rows.empty());
  ASSERT_NE(units, millions);
  std::string scenario = dir_ + "/live.txt", flash = dir_ + "/live-flash.img", stty = dir_ + "/stty.txt";
  { std::ofstream(scenario) << "0s gps sats 8\n"; }
  std::string cmd = std::string(SKYREF_SIM) + " --fresh --flash " + flash + " --scenario " + scenario +
                    " --speed 2; stty -a > " + stty + "; sleep 60";
  test::shell(tmux() + " new-session -d -s live -x 80 -y 24 '" + cmd + "'");

  // The receiver talks from its first second; the device is ready when green.
  ASSERT_TRUE(wait_for("8 satellites in use, fix, UTC", 60)) << screen();
  ASSERT_TRUE(wait_for(" green", 60)) << screen();
  EXPECT_NE(screen().find("speed 2x, reached "), std::string::npos) << screen();
  // Two lines read in monitor mode: from then on a pass ends with each line, so
  // the long press is seen as it begins.
  ASSERT_TRUE(wait_for_lines(2, 30)) << screen();
  keys("Enter");  // a long press: the setting screen, the cursor under the units
  ASSERT_TRUE(wait_for(units, 30)) << screen();
  for (int i = 0; i < 6; ++i) keys("Space");  // the cursor to the millions
  ASSERT_TRUE(wait_for(millions, 30)) << screen();
  keys(".");
  ASSERT_TRUE(wait_for("CLK0     1,000,000.000 Hz", 30)) << screen();
  keys("Right");
  EXPECT_TRUE(wait_for("CLK0     2,000,000.000 Hz", 30)) << screen();

  keys("Enter");  // saved, back to the monitor
  EXPECT_TRUE(wait_for(rows, 30)) << screen();

  keys("p");  // off for half a second; the start programs 2 MHz again
  EXPECT_TRUE(wait_for("power off", 10)) << screen();
  EXPECT_TRUE(wait_for("CLK0     off", 30)) << screen();
  EXPECT_TRUE(wait_for("CLK0     2,000,000.000 Hz", 30)) << screen();
  EXPECT_TRUE(wait_for(rows, 30)) << screen();

  keys("q");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string modes;
  while (std::chrono::steady_clock::now() < until && modes.find("icanon") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::ifstream f(stty);
    std::stringstream ss;
    ss << f.rdbuf();
    modes = ss.str();
  }
  // The terminal is as it was: lines and echo back on.
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  EXPECT_NE(screen().find("the saved frequency is kept in"), std::string::npos) << screen();
}

TEST_F(LiveBoard, KeysPressedFasterThanTheLinesAllCountAndThePowerOffShowsNoStaleLines) {
  std::string scenario = dir_ + "/keys.txt";
  { std::ofstream(scenario) << "0s gps sats 8\n"; }
  // A display library of our own with a blank classic table and no FreeSans.
  const std::string lib = dir_ + "/gfx-live";
  mkdir(lib.c_str(), 0755);
  {
    std::ofstream c(lib + "/glcdfont.c");
    c << "static const unsigned char font[] = {\n";
    for (int i = 0; i < 1280; ++i) c << "0x00,";
    c << "\n};\n";
  }
  std::string cmd = std::string(SKYREF_SIM) + " --scenario " + scenario + " --speed 2 --gfx-library " + lib +
                    "; sleep 60";
  test::shell(tmux() + " new-session -d -s live -x 80 -y 24 '" + cmd + "'");
  ASSERT_TRUE(wait_for("8 satellites in use", 60)) << screen();
  EXPECT_NE(screen().find("flash a temporary one"), std::string::npos) << "which flash: " << screen();
  EXPECT_NE(screen().find(" glcdfont only"), std::string::npos) << "which fonts: " << screen();
  keys("S S S");  // three at once, before the next line
  EXPECT_TRUE(wait_for("11 satellites in use", 30)) << screen();
  keys("s s s s s s s s s s");
  EXPECT_TRUE(wait_for(" 1 satellite in use,", 30)) << screen();

  keys("?");
  ASSERT_TRUE(wait_for("hundred-", 10)) << screen();
  keys("Escape");
  EXPECT_TRUE(wait_for("GPS      ", 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(screen().find("hundred-"), std::string::npos) << "Escape closes the keys: " << screen();
  EXPECT_EQ(screen().find("unknown key"), std::string::npos) << screen();

  ASSERT_TRUE(wait_for("GPIO14   100,000.000 Hz", 30)) << screen();
  keys("p");
  ASSERT_TRUE(wait_for("the power is off", 10)) << screen();
  std::string off = screen();
  EXPECT_NE(off.find("CLK0     off (no power)"), std::string::npos) << off;
  EXPECT_EQ(off.find("100,000.000 Hz"), std::string::npos) << off;
  EXPECT_EQ(off.find("satellite"), std::string::npos) << off;
  // The presses are part of what happened: the next power-up's sky has them.
  EXPECT_TRUE(wait_for(" 1 satellite in use,", 30)) << screen();
  keys("q");
}

TEST_F(LiveBoard, WhyTheBoardStoppedIsSaidOnceTheTerminalIsBack) {
  std::string flash = dir_ + "/damaged.img";
  { std::ofstream(flash) << "this is no flash image"; }
  std::string cmd = std::string(SKYREF_SIM) + " --flash " + flash + "; echo exit=$?; sleep 60";
  test::shell(tmux() + " new-session -d -s live -x 80 -y 24 '" + cmd + "'");
  ASSERT_TRUE(wait_for("exit=", 30)) << screen();
  std::string s = screen();
  EXPECT_NE(s.find("the board stopped: " + flash), std::string::npos) << s;
  EXPECT_NE(s.find("not a skyref"), std::string::npos) << s;  // the line wraps at 80 columns
  EXPECT_NE(s.find("exit=1"), std::string::npos) << s;
}

TEST_F(LiveBoard, TheLargePanelFitsItsDocumentedTerminal) {
  std::string cmd = std::string(SKYREF_SIM) + " --large --fresh --speed 2; sleep 60";
  test::shell(tmux() + " new-session -d -s live -x 132 -y 42 '" + cmd + "'");
  ASSERT_TRUE(wait_for("satellites in use", 60)) << screen();
  std::string s = screen();
  // The LED with its colour's name, the status lines and the keys, all on screen.
  EXPECT_NE(s.find("LED      "), std::string::npos) << s;
  EXPECT_TRUE(s.find(" white") != std::string::npos || s.find(" blue") != std::string::npos ||
              s.find(" green") != std::string::npos)
      << s;
  EXPECT_NE(s.find("q quit"), std::string::npos) << s;
  keys("q");
}

}  // namespace
