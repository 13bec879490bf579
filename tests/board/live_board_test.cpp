// The live board driven as a person would, in a real terminal: tmux runs it,
// send-keys types and capture-pane reads the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/panel_render.h"
#include "support/board_run.h"

namespace {

std::string shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class LiveBoard : public testing::Test {
 protected:
  void SetUp() override {
    if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed (tools/install-deps installs it)";
    dir_ = test::temp_dir();
    socket_ = "skyref-test-" + std::to_string(getpid());
  }
  void TearDown() override { shell(tmux() + " kill-server 2>/dev/null"); }

  std::string tmux() const { return "tmux -L " + socket_; }
  std::string screen() const { return shell(tmux() + " capture-pane -p -t live"); }
  void keys(const std::string& k) const { shell(tmux() + " send-keys -t live " + k); }
  // Waits up to `seconds` of wall time for the screen to show `what`.
  bool wait_for(const std::string& what, int seconds) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (screen().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  std::string dir_, socket_;
};

// The braille rows of the monitor screen's frequency line for 2 MHz, from a run
// of the same firmware with 2 MHz saved.
std::string frequency_rows_for_2mhz() {
  auto r = test::run_board("eeprom 80 84 1e 00\n0s gps sats 8\nend 6s\n", {"--trace-kinds", "frame"});
  auto frames = r.of("frame");
  if (frames.empty()) return "";
  sim::PanelPicture p;
  auto bytes = sim::hex_bytes(frames.back().str("hex"));
  std::copy(bytes.begin(), bytes.end(), p.ram.begin());
  p.on = frames.back().flag("on");
  std::istringstream art(sim::render_braille(p));
  std::string line, rows;
  for (int i = 0; std::getline(art, line); ++i) {
    if (i == 9) rows = line;  // y 36..39: the top of the frequency's text
  }
  return rows;
}

TEST_F(LiveBoard, SetTwoMegahertzSaveItAndFindItAgainAfterAPowerCycle) {
  std::string rows = frequency_rows_for_2mhz();
  ASSERT_FALSE(rows.empty());
  std::string scenario = dir_ + "/live.txt", flash = dir_ + "/live-flash.img", stty = dir_ + "/stty.txt";
  { std::ofstream(scenario) << "0s gps sats 8\n"; }
  std::string cmd = std::string(SKYREF_SIM) + " --fresh --flash " + flash + " --scenario " + scenario +
                    " --speed 2; stty -a > " + stty + "; sleep 60";
  shell(tmux() + " new-session -d -s live -x 80 -y 24 '" + cmd + "'");

  // The receiver talks from its first second; the device is ready when green.
  ASSERT_TRUE(wait_for("8 satellites in use, fix, UTC", 60)) << screen();
  ASSERT_TRUE(wait_for(" green", 60)) << screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a monitor pass or two
  keys("Enter");  // a long press: the setting screen
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (int i = 0; i < 6; ++i) keys("Space");  // the cursor to the millions
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  keys(".");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  keys("Right");
  EXPECT_TRUE(wait_for("CLK0     2,000,000.000 Hz", 30)) << screen();

  keys("Enter");  // saved, back to the monitor
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_TRUE(wait_for(rows, 20)) << screen();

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

}  // namespace
