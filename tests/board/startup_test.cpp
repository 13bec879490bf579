// The firmware from power-up on the simulated board: start-up, the display fault,
// the monitor mode's button handling and the simulator's refusal of a bad scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "sim/scenario_devices.h"
#include "support/board_run.h"

namespace {

using test::run_board;

constexpr uint64_t kMs = 1000;  // trace times are microseconds

std::vector<sim::TraceEvent> leds(const test::BoardRun& r) { return r.of("led"); }

TEST(StartUp, LedGoesWhiteBlueGreenAtTheTimesTheSequenceImplies) {
  auto r = run_board("end 6s\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto led = leds(r);
  ASSERT_EQ(r.led_colours(),
            (std::vector<std::string>{"#000000", "#ffffff", "#000000", "#0000ff", "#005000"}));
  // White first thing; blue once the synthesiser has been started, before the
  // 2000 ms pause; green after the pause, the seven acknowledged messages with
  // their 100 ms steps and the 1000 ms thumb.
  EXPECT_LT(led[1].t, 1 * kMs);
  EXPECT_LT(led[3].t, 20 * kMs);
  EXPECT_GT(led[4].t, led[3].t + 2000 * kMs + 7 * 100 * kMs + 1000 * kMs);
  EXPECT_LT(led[4].t, 4500 * kMs);
}

TEST(StartUp, PinsAreSetUpInOrderAndTheEncoderIsPulledUpBeforeSetup) {
  auto r = run_board("end 3s\n");
  std::vector<std::string> seen;
  for (const auto& e : r.of("gpio")) {
    seen.push_back(std::to_string(int(e.num("pin"))) + ":" + e.str("mode") + ":" +
                   std::to_string(int(e.num("level"))));
  }
  // The encoder's pins change before the LED's, i.e. during static construction.
  std::vector<std::string> want = {"7:input_pullup:1", "6:input_pullup:1", "16:output:0",
                                   "8:input_pullup:1", "23:output:0",      "23:output:1",
                                   "14:pwm:0",         "15:pwm:0",         "4:i2c:1",
                                   "5:i2c:1",          "0:uart:1",         "1:uart:1"};
  EXPECT_EQ(seen, want);
  auto div = r.of("divider");
  ASSERT_FALSE(div.empty());
  EXPECT_DOUBLE_EQ(div.back().num("in_hz"), 10e6);
  EXPECT_DOUBLE_EQ(div.back().num("out_hz"), 100e3);
  EXPECT_DOUBLE_EQ(div.back().num("duty"), 0.5);
}

TEST(DisplayFault, BlinksRed100MsWithNothingElseTouched) {
  auto r = run_board("display absent\nend 5s\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto led = leds(r);
  ASSERT_GT(led.size(), 10u);
  EXPECT_EQ(led[3].str("rgb"), "#0000ff");
  // Red and dark in turn, 100 ms each, from just after the 2000 ms pause.
  EXPECT_GT(led[4].t, 2000 * kMs);
  for (size_t i = 4; i + 1 < led.size(); ++i) {
    EXPECT_EQ(led[i].str("rgb"), (i - 4) % 2 == 0 ? "#ff0000" : "#000000") << i;
    double gap = static_cast<double>(led[i + 1].t - led[i].t);
    EXPECT_NEAR(gap, 100 * kMs, 0.5 * kMs) << i;
  }
  // The panel was only probed; no EEPROM, no receiver traffic.
  for (const auto& e : r.of("i2c")) {
    if (e.str("addr") == "3c") {
      EXPECT_FALSE(e.flag("ack"));
    }
  }
  EXPECT_TRUE(r.of("flash").empty());
  EXPECT_TRUE(r.uart_bytes("tx").empty());
  EXPECT_TRUE(r.texts().empty());
}

TEST(MonitorMode, AShortPressChangesNothingAndALongPressEntersFrequencySetting) {
  auto tap = run_board("end 12s\n0s gps sats 8\n6s button tap\n");
  auto none = run_board("end 12s\n0s gps sats 8\n");
  // The tap only holds up the reading of one line; from the next second on the
  // time and the satellites are what they would have been (the smoothed voltage
  // and temperature have had one reading less), and no setting screen appears.
  auto after = [](const test::BoardRun& r) {
    std::vector<std::string> out;
    for (const auto& e : r.of("text")) {
      EXPECT_NE(e.str("font"), "FreeSans9pt7b");
      int x = static_cast<int>(e.num("x"));
      if (e.t > 8000 * kMs && (x == 17 || x == 109)) out.push_back(e.str("s"));
    }
    return out;
  };
  EXPECT_EQ(after(tap), after(none));
  EXPECT_EQ(tap.led_colours(), none.led_colours());

  auto hold = run_board("end 12s\n0s gps sats 8\n6s button hold 1500ms\n");
  auto texts = hold.of("text");
  // The setting screen comes when the button is let go.
  bool setting = std::any_of(texts.begin(), texts.end(), [](const sim::TraceEvent& e) {
    return e.t >= 7500 * kMs && e.str("s") == "000.000.000" && e.str("font") == "FreeSans9pt7b";
  });
  EXPECT_TRUE(setting);
}

TEST(Simulator, RefusesAScenarioWithAnErrorNamingTheLine) {
  auto r = run_board("end 10s\n2s button tap\n3s knob spin\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.stderr_text.find(".scenario:3: "), std::string::npos) << r.stderr_text;
  EXPECT_TRUE(r.events.empty());  // refused before power-up
  std::string out, err;
  EXPECT_EQ(test::run_sim({"run", "/nonexistent/x.txt"}, &out, &err), 2);
  EXPECT_NE(err.find("cannot open the scenario file"), std::string::npos) << err;
  EXPECT_EQ(test::run_sim({"run", "x.txt", "--bogus"}, &out, &err), 2);
  EXPECT_NE(err.find("unknown option --bogus"), std::string::npos) << err;
}

TEST(Simulator, TraceKindsKeepOnlyTheKindsAsked) {
  auto r = run_board("end 5s\n", {"--trace-kinds", "led,power"});
  ASSERT_FALSE(r.events.empty());
  for (const auto& e : r.events) EXPECT_TRUE(e.ev == "led" || e.ev == "power") << e.ev;
}

TEST(Simulator, EachPowerUpStartsTheFirmwareAfresh) {
  auto r = run_board("end 12s\n6s power cycle 1s\n");
  std::vector<std::string> power;
  for (const auto& e : r.of("power")) power.push_back(std::to_string(e.t / kMs) + (e.flag("on") ? "on" : "off"));
  EXPECT_EQ(power, (std::vector<std::string>{"0on", "6000off", "7000on"}));
  // The start-up colours come again after the second power-up.
  auto colours = r.led_colours();
  EXPECT_EQ(std::count(colours.begin(), colours.end(), "#ffffff"), 2);
  EXPECT_EQ(std::count(colours.begin(), colours.end(), "#005000"), 2);
}

}  // namespace

namespace {

// A receiver that acknowledges its configuration and then says nothing: it
// replays a log with no sentences in it.
std::string silent_after_configuration() {
  std::string log = test::temp_dir() + "/nothing.log";
  std::ofstream(log) << "# no sentences: the receiver answers its configuration and is silent\n-\n";
  return "0s gps log " + log + "\n";
}

uint64_t first_error_screen(const test::BoardRun& r) {
  for (const auto& e : r.of("text")) {
    if (e.str("s") == "Error!") return e.t;
  }
  return 0;
}

TEST(MonitorMode, SilenceSincePowerUpRaisesFault200OnTheFirstPass) {
  auto r = run_board(silent_after_configuration() + "end 8s\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto led = r.of("led");
  auto green = std::find_if(led.begin(), led.end(), [](const sim::TraceEvent& e) { return e.str("rgb") == "#005000"; });
  ASSERT_NE(green, led.end());
  // gotIt is still 0 and more than 3000 ms have passed since power-up: the very
  // first pass of loop raises it, right after the start went green.
  uint64_t error = first_error_screen(r);
  ASSERT_GT(error, green->t);
  EXPECT_LT(error - green->t, 1 * kMs);
  auto after = std::find_if(led.begin(), led.end(), [&](const sim::TraceEvent& e) { return e.t > error; });
  ASSERT_NE(after, led.end());
  EXPECT_EQ(after->str("rgb"), "#ff0000");
  EXPECT_NEAR(static_cast<double>((after + 1)->t - after->t), 200 * kMs, 0.5 * kMs);
}

TEST(MonitorMode, TheFirstPassFaultFollowsMillisAcrossItsWrap) {
  // millis() starts 2000 ms before it wraps: at the first pass (about 4.1 s) it
  // reads about 2100, which is no silence of more than 3000 ms since gotIt (0).
  // The fault comes once (S + elapsed) mod 2^32 passes 3000: at 5001 ms.
  auto r = run_board(silent_after_configuration() + "clock start 4294965296\nend 8s\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  uint64_t error = first_error_screen(r);
  ASSERT_GT(error, 0u);
  EXPECT_GE(error, 5001 * kMs);
  EXPECT_LT(error, 5002 * kMs);
}

}  // namespace

namespace {

struct UserError {
  std::vector<std::string> args;
  int exit_code;
  const char* says;
};

TEST(Simulator, ErrorsAUserCanMeetSayWhatHappenedAndWhatToDo) {
  std::string scenario = test::temp_dir() + "/ok.txt";
  std::ofstream(scenario) << "end 1s\n";
  const UserError cases[] = {
      {{"run", "/nonexistent/x.txt"}, 2, "cannot open the scenario file"},
      {{"run", scenario, "--flash", "/nonexistent/dir/flash.img"}, 1, "cannot write the flash file"},
      {{"run", scenario, "--trace", "/nonexistent/dir/t.jsonl"}, 1, "cannot write the trace"},
      {{"run", scenario, "--trace-kinds", "led,txt"},
       2,
       "unknown trace kind `txt` (kinds: power, gpio, led, text, frame, i2c, uart, clk0, pll_reset, divider, "
       "flash, diag, probe)"},
      {{"run"}, 2, "which scenario?"},
      {{"frobnicate"}, 2, "unknown command `frobnicate`"},
      {{"help", "scenarios"}, 2, "no help on `scenarios`; topics are scenario"},
      {{"--speed", "fast"}, 2, "--speed takes a factor"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--scenario", "/nonexistent/s.txt"}, 2, "cannot open the scenario file"},
      // The tests run without a terminal: the live board says what to do instead.
      {{"--fresh", "--flash", test::temp_dir() + "/live.img"}, 2, "needs a terminal"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(test::run_sim(c.args, &out, &err), c.exit_code) << joined;
    EXPECT_NE(err.find(c.says), std::string::npos) << joined << " said: " << err;
  }
}

// The help reads the same table of devices as the scenario parser, so a device
// added there is listed with its actions.
TEST(Simulator, HelpScenarioListsEveryDeviceWithItsActions) {
  std::string out, err;
  ASSERT_EQ(test::run_sim({"help", "scenario"}, &out, &err), 0) << err;
  for (const sim::ScenarioDevice& d : sim::scenario_devices()) {
    std::string first_form = std::string(d.actions).substr(0, std::string(d.actions).find(" | "));
    size_t at = out.find("\n  " + std::string(d.name) + " ");
    ASSERT_NE(at, std::string::npos) << d.name << " missing from:\n" << out;
    EXPECT_NE(out.find(first_form, at), std::string::npos) << d.name;
  }
  EXPECT_NE(out.find("end DURATION"), std::string::npos);
}

}  // namespace
