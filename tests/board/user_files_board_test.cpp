// What the simulator does with the user's files: one board at a time on a
// flash file, demos on a flash of their own, and no output over an input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/board_run.h"

namespace {

namespace fs = std::filesystem;

void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A folder of its own for each test, inside the test process's one.
std::string fresh_dir(const std::string& name) {
  std::string d = test::temp_dir() + "/" + name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

const char kTenMegahertz[] = "eeprom 80 96 98 00\n";

TEST(FlashLock, ASecondBoardOnTheSameFlashIsRefusedNamingTheFile) {
  const std::string d = fresh_dir("lock"), flash = d + "/flash.img", s = d + "/s.txt";
  spit(s, std::string(kTenMegahertz) + "end 2s\n");
  // Another board holds the lock meanwhile.
  int fd = ::open((flash + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{"run", s, "--flash", flash}}, {{"--flash", flash}}, {{"--fresh", "--flash", flash}}};
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(test::run_sim(c.args, &out, &err), 1) << c.args[0];
    EXPECT_NE(err.find("the flash file " + flash + " is in use by another board"), std::string::npos) << err;
    EXPECT_NE(err.find("--flash PATH"), std::string::npos) << err;
  }
  EXPECT_FALSE(fs::exists(flash)) << "nothing written, not even blanked by --fresh";
  ::close(fd);

  // Once the other board is gone, a run goes ahead, and lets go at its end.
  std::string out, err;
  EXPECT_EQ(test::run_sim({"run", s, "--flash", flash}, &out, &err), 0) << err;
  EXPECT_TRUE(fs::exists(flash));
  fd = ::open((flash + ".lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST(OutputGuard, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  const std::string d = fresh_dir("guard");
  const std::string s = d + "/s.txt", log = d + "/l.nmea", flash = d + "/flash.img";
  const std::string framed = d + "/framed", framed_s = framed + "/frame-00001.png";
  spit(log, "$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
  spit(s, std::string(kTenMegahertz) + "0s gps sats 8\n5s gps log l.nmea\nend 8s\n");
  std::string out, err;
  spit(d + "/setup.txt", std::string(kTenMegahertz) + "end 1s\n");
  ASSERT_EQ(test::run_sim({"run", d + "/setup.txt", "--flash", flash}, &out, &err), 0) << err;
  fs::create_directories(framed);
  spit(framed_s, "end 2s\n");  // a scenario under a frame picture's name
  fs::create_symlink(s, d + "/link-to-s.txt");
  fs::create_directories(d + "/sub");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {"trace over the scenario", {"run", s, "--trace", s}, "--trace"},
      {"picture over the scenario", {"run", s, "--png", s}, "--png"},
      {"memory report over the scenario", {"run", s, "--memory-report", s}, "--memory-report"},
      {"trace over the log", {"run", s, "--trace", log}, "the log that the scenario's line 3 replays"},
      {"trace over the flash", {"run", s, "--flash", flash, "--trace", flash}, "the flash file"},
      {"flash over the scenario", {"run", s, "--flash", s}, "--flash"},
      {"through a link", {"run", s, "--png", d + "/link-to-s.txt"}, "--png"},
      {"spelled another way", {"run", s, "--trace", d + "/sub/../s.txt"}, "--trace"},
      {"frames over a scenario", {"run", framed_s, "--frames", framed}, "--frames"},
      {"live flash over its scenario", {"--scenario", s, "--flash", s}, "--flash"},
  };
  for (const Case& c : cases) {
    const std::string before_s = test::read_file(s), before_log = test::read_file(log), before_flash = test::read_file(flash),
                      before_framed = test::read_file(framed_s);
    EXPECT_EQ(test::run_sim(c.args, &out, &err), 2) << c.name;
    EXPECT_NE(err.find(c.said), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find("would be overwritten"), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(test::read_file(s), before_s) << c.name;
    EXPECT_EQ(test::read_file(log), before_log) << c.name;
    EXPECT_EQ(test::read_file(flash), before_flash) << c.name;
    EXPECT_EQ(test::read_file(framed_s), before_framed) << c.name;
  }
  // Outputs beside the inputs are fine.
  EXPECT_EQ(test::run_sim({"run", s, "--flash", flash, "--trace", d + "/t.jsonl", "--png", d + "/end.png"}, &out, &err),
            0)
      << err;
}


// The live board in a real terminal (tmux), with the user's state folder of
// its own: a demo leaves the saved frequency as it was.
TEST(DemoFlash, FreshAndScenarioRunOnAFlashOfTheirOwnAndLeaveTheSavedOneAlone) {
  ASSERT_FALSE(test::shell("command -v tmux").empty()) << "tmux is not installed (tools/install-deps installs it)";
  const std::string d = fresh_dir("demo"), state = d + "/state", saved = state + "/skyref/flash.img";
  const std::string s = d + "/two-megahertz.txt", setup = d + "/setup.txt";
  fs::create_directories(state + "/skyref");
  spit(setup, std::string(kTenMegahertz) + "end 1s\n");
  std::string out, err;
  ASSERT_EQ(test::run_sim({"run", setup, "--flash", saved}, &out, &err), 0) << err;  // the user's 10 MHz
  const std::string before = test::read_file(saved);
  ASSERT_FALSE(before.empty());
  spit(s, "eeprom 80 84 1e 00\n0s gps sats 8\n");

  // A server of its own for each demo: a new session on a socket whose server
  // is still shutting down can fail.
  std::string tmux;
  auto screen = [&] { return test::shell(tmux + " capture-pane -p -t demo"); };
  auto wait_for = [&](const std::string& what) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      if (screen().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  };
  struct Demo {
    std::string options, shows;
  } demos[] = {{"--scenario " + s, "CLK0     2,000,000.000 Hz"},  // the scenario's own frequency
               {"--fresh", "GPS      "}};
  for (const Demo& demo : demos) {
    tmux = "tmux -L skyref-demo-" + std::to_string(getpid()) + "-" + std::to_string(&demo - demos);
    const std::string cmd = std::string("XDG_STATE_HOME=") + state + " " + SKYREF_SIM + " " + demo.options +
                            " --speed 4; echo the demo is done; sleep 60";
    test::shell(tmux + " new-session -d -s demo -x 80 -y 24 '" + cmd + "'");
    EXPECT_TRUE(wait_for(demo.shows)) << demo.options << "\n" << screen();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    test::shell(tmux + " send-keys -t demo q");
    EXPECT_TRUE(wait_for("the demo is done")) << demo.options << "\n" << screen();
    EXPECT_NE(screen().find("your saved frequency is untouched"), std::string::npos) << screen();
    test::shell(tmux + " kill-server 2>/dev/null");
    EXPECT_EQ(test::read_file(saved), before) << demo.options << " changed the user's saved frequency";
  }
  EXPECT_EQ(test::read_file(saved), before) << "a demo changed the user's saved frequency";
}

}  // namespace
