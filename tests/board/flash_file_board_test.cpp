// A save is kept the moment it is made: the simulator killed right after the
// commit loses nothing, as a real board unplugged then would not.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/board_run.h"
#include "tools/launcher/child_process.h"

namespace {

const char kSky[] = "0s gps sats 8\n0s gps utc 12:35:19\n";

TEST(FlashFileBoard, ASaveSurvivesTheSimulatorKilledRightAfterTheCommit) {
  const std::string dir = test::temp_dir();
  const std::string flash = dir + "/killed.img", scenario = dir + "/killed.scenario";
  std::ofstream(scenario) << "end 100000000s\n" << kSky
                          << "eeprom 80 96 98 00\n"     // 10 MHz
                             "6s button hold 1500ms\n"  // setting mode
                             "8s knob cw 1\n"           // 10,000,001
                             "10s button hold 1500ms\n";  // saved at 11.5 s, then hours of monitor
  unlink(flash.c_str());

  launcher::ChildCommand command;
  command.argv = {SKYREF_SIM, "run", scenario, "--flash", flash};
  command.own_process_group = true;  // the command and its board process, killed together
  launcher::ChildProcess run;
  std::string why;
  ASSERT_TRUE(run.start(command, &why)) << why;
  // The command makes the file empty before the board starts; the image comes
  // only when the commit ends. Kill at once.
  struct stat st;
  bool written = false, exited = false;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!written && !exited && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    written = stat(flash.c_str(), &st) == 0 && st.st_size > 0;
    launcher::ExitStatus status;
    exited = run.poll(&status);
  }
  if (!exited) {
    run.kill(SIGKILL);
    run.wait();
  }
  ASSERT_TRUE(written) << "the flash file was not written while the board ran";
  ASSERT_FALSE(exited) << "the run ended before it was killed";

  test::BoardRun again = test::run_board(std::string("end 6s\n") + kSky, {"--flash", flash});
  ASSERT_EQ(again.exit_code, 0) << again.stderr_text;
  std::vector<sim::TraceEvent> shown = again.monitor_frequency();
  ASSERT_FALSE(shown.empty()) << "no frequency on the monitor screen";
  EXPECT_EQ(shown[0].str("s"), "10.000.001");
}

TEST(FlashFileBoard, ASaveThatCannotBeWrittenFailsTheRun) {
  // The file itself can be opened, but its new image cannot be written beside
  // it (a folder in the way fails even for root, unlike permissions).
  const std::string flash = test::temp_dir() + "/blocked.img";
  ASSERT_EQ(mkdir((flash + ".tmp").c_str(), 0755), 0);
  test::BoardRun r = test::run_board(std::string("end 13s\n") + kSky +
                                         "eeprom 80 96 98 00\n"
                                         "6s button hold 1500ms\n"
                                         "8s knob cw 1\n"
                                         "10s button hold 1500ms\n",
                                     {"--flash", flash});
  EXPECT_NE(r.exit_code, 0);
  // Said once, when the save failed: the runner does not repeat the board.
  const std::string said = flash + ": cannot write the flash image";
  const size_t first = r.stderr_text.find(said);
  EXPECT_NE(first, std::string::npos) << r.stderr_text;
  EXPECT_EQ(r.stderr_text.find(said, first + 1), std::string::npos) << r.stderr_text;
  rmdir((flash + ".tmp").c_str());
}

}  // namespace
