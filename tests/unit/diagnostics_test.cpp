// Each check of the diagnostics channel fires on the misuse it is for: a call
// the real SDK, core or part would refuse (`rejected`), or one the models do
// not reproduce (`unmodelled`); and one good call of each kind fires nothing.
#include <gtest/gtest.h>

#include <Arduino.h>
#include <EEPROM.h>
#include <hardware/gpio.h>
#include <hardware/pwm.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/board_config_file.h"
#include "sim/hardware_map.h"
#include "support/test_names.h"
#include "support/ubx_frame.h"
#include "support/unit_board.h"

namespace {

using sim::kNsPerMs;

// Looked up at each call, because every test installs a fresh board and a kept reference would
// point to an earlier one.
sim::Board& board() { return sim::Board::get(); }

// Past the Si5351's start, when its registers take writes.
void settle() { board().advance_to(board().now() + 20 * kNsPerMs); }

// The first byte is the register number and the rest go to successive registers, so {91, 0, 0, 0}
// writes 91, 92 and 93. The bytes go straight to the board's bus, not through Wire.
void si5351(std::vector<uint8_t> bytes) {
  settle();
  board().i2c().write(sim::i2c_addr::kSi5351, bytes.data(), bytes.size());
}

// Taken by value because the control byte is put in front of the caller's commands. One call is
// one transaction, so a command and its arguments have to come in the same list.
void display(std::vector<uint8_t> commands) {
  commands.insert(commands.begin(), 0x00);  // control byte: commands follow
  board().i2c().write(sim::i2c_addr::kDisplay, commands.data(), commands.size());
}

// A UBX frame to the receiver, given time to arrive.
void to_receiver(uint8_t cls, uint8_t id, std::vector<uint8_t> payload) {
  // A UBX frame adds 8 bytes to its payload. At 9600 Bd even the 9 bytes of the CFG-PRT row take
  // under 10 ms, well inside the 100 ms allowed below.
  Serial1.begin(9600);
  std::vector<uint8_t> f = test::ubx(cls, id, std::move(payload));
  Serial1.write(f.data(), f.size());
  board().advance_to(board().now() + 100 * kNsPerMs);
}

// One row of the table. The call is stored and not made, so it acts on the board its own test
// installs.
struct Misuse {
  // Also becomes the test's name through test::case_name(), so two rows must not end up with the
  // same one.
  const char* name;
  std::function<void()> call;
  // An empty string selects the other branch of the test, where part and says are not looked at.
  const char* cls;   // "rejected", "unmodelled", or "" for a good call that fires nothing
  const char* part;
  const char* says;  // a piece of what the event says
};

// gtest builds this table while it registers the tests, before a test body runs. Code that needs a
// board therefore belongs inside a lambda. Each misuse row must cause exactly one report, so any
// preparation in its lambda has to be free of reports itself.
std::vector<Misuse> misuses() {
  return {
      {"pwm slice 9", [] { pwm_set_wrap(9, 5); }, "rejected", "pwm", "slice 9 does not exist"},
      {"pwm slice 8 enabled", [] { pwm_set_enabled(8, true); }, "rejected", "pwm", "slice 8"},
      {"pwm channel 2", [] { pwm_set_chan_level(7, 2, 5); }, "rejected", "pwm", "channel 2"},
      {"pwm fraction 16", [] { pwm_set_clkdiv_int_frac(7, 10, 16); }, "rejected", "pwm", "fract 16"},
      {"pwm mode 4", [] { pwm_set_clkdiv_mode(7, static_cast<pwm_clkdiv_mode>(4)); }, "rejected", "pwm",
       "no DIVMODE"},
      {"pwm slice of GPIO30", [] { pwm_gpio_to_slice_num(30); }, "rejected", "gpio", "GPIO30 does not exist"},
      {"function of GPIO30", [] { gpio_set_function(30, GPIO_FUNC_PWM); }, "rejected", "gpio", "GPIO30"},
      {"SPI on GPIO3", [] { gpio_set_function(3, GPIO_FUNC_SPI); }, "unmodelled", "gpio", "GPIO_FUNC_SPI on GPIO3"},
      {"PWM on GPIO2", [] { gpio_set_function(2, GPIO_FUNC_PWM); }, "unmodelled", "gpio", "GPIO_FUNC_PWM on GPIO2"},
      {"pinMode 30", [] { pinMode(30, OUTPUT); }, "rejected", "gpio", "pin 30 does not exist"},
      {"digitalWrite 31", [] { digitalWrite(31, HIGH); }, "rejected", "gpio", "digitalWrite: pin 31"},
      {"digitalRead 40", [] { digitalRead(40); }, "rejected", "gpio", "digitalRead: pin 40"},
      {"pin mode 9", [] { pinMode(5, static_cast<PinMode>(9)); }, "rejected", "gpio", "mode 9"},
      {"analogRead 25", [] { analogRead(25); }, "rejected", "adc", "pin 25 has no ADC input"},
      {"analogRead 27", [] { analogRead(27); }, "unmodelled", "adc", "GPIO27 (ADC1)"},
      {"resolution 0", [] { analogReadResolution(0); }, "rejected", "adc", "0 bits"},
      {"resolution 20", [] { analogReadResolution(20); }, "unmodelled", "adc", "20 bits"},
      {"EEPROM write past the copy",
       [] {
         // begin(256) makes 0 to 255 valid, so 256 is the first address outside the copy.
         EEPROM.begin(256);
         EEPROM.write(256, 1);
       },
       "rejected", "eeprom", "address 256 is outside the 256 bytes"},
      {"EEPROM read below 0",
       [] {
         // The copy is opened first, so that the address is the only thing wrong with the read.
         EEPROM.begin(256);
         EEPROM.read(-1);
       },
       "rejected", "eeprom", "address -1"},
      {"Si5351 register 7", [] { si5351({7, 0x00}); }, "rejected", "si5351", "register 7, which the part does not have"},
      {"Si5351 burst into register 93", [] { si5351({91, 0, 0, 0}); }, "rejected", "si5351", "register 93"},
      {"Si5351 register 0", [] { si5351({0, 0x00}); }, "rejected", "si5351", "read only"},
      {"Si5351 reserved bits of 183", [] { si5351({183, 0xC0}); }, "rejected", "si5351", "bits 5..0 must be 010010"},
      {"Si5351 spread spectrum", [] { si5351({149, 0x80}); }, "unmodelled", "si5351", "SSC_EN"},
      {"Si5351 CLK0 phase offset", [] { si5351({165, 0x01}); }, "unmodelled", "si5351", "CLK0_PHOFF"},
      {"Si5351 fanout", [] { si5351({187, 0xD0}); }, "unmodelled", "si5351", "fanout"},
      {"Si5351 interrupt mask", [] { si5351({2, 0xF0}); }, "unmodelled", "si5351", "INTR"},
      {"display command 0xFF", [] { display({0xFF}); }, "rejected", "display", "0xFF is not in the SSD1306"},
      {"display addressing mode 3", [] { display({0x20, 0x03}); }, "rejected", "display", "mode 3"},
      {"display scrolling", [] { display({0x2F}); }, "unmodelled", "display", "scrolling"},
      {"display mirrored", [] { display({0xA0}); }, "unmodelled", "display", "mirrored"},
      {"display upside down", [] { display({0xC0}); }, "unmodelled", "display", "upside down"},
      {"display start line 5", [] { display({0x45}); }, "unmodelled", "display", "start line"},
      {"receiver navigation poll", [] { to_receiver(0x01, 0x07, {}); }, "unmodelled", "gps", "class 0x01 id 0x07"},
      {"receiver CFG-PRT", [] { to_receiver(0x06, 0x00, {1}); }, "unmodelled", "gps", "CFG id 0x00"},
      // What the firmware does: nothing to report.
      {"the divider's set-up",
       [] {
         // The same eight steps, in the same order, as the divider test expects of
         // setDivider::set(14, 15).
         gpio_set_function(14, GPIO_FUNC_PWM);
         gpio_set_function(15, GPIO_FUNC_PWM);
         uint slice = pwm_gpio_to_slice_num(14);
         pwm_set_enabled(slice, true);
         // In this mode the slice counts rising edges on its B pin, GPIO15, in place of the system
         // clock. GPIO14 stays the output.
         pwm_set_clkdiv_mode(slice, PWM_DIV_B_RISING);
         pwm_set_clkdiv_int_frac(slice, 10, 0);
         pwm_set_wrap(slice, 9);
         pwm_set_chan_level(slice, PWM_CHAN_A, 5);
       },
       "", "", ""},
      {"the Si5351's set-up",
       [] {
         // Each pair is a register and its value, sent as its own transaction after its own 20 ms
         // wait. Register 183 gets 0x12, whose low six bits are the 010010 that the misuse row
         // with 0xC0 lacks. Register 3 switches outputs off with 1-bits, so 0xFF stops them all
         // and 0xFE later lets CLK0 out.
         for (std::vector<uint8_t> w : std::vector<std::vector<uint8_t>>{
                  {3, 0xFF}, {16, 0x80}, {23, 0x80}, {15, 0}, {24, 0}, {42, 0}, {43, 1}, {16, 0x4F}, {183, 0x12},
                  {3, 0xFE}, {177, 0x20}}) {
           si5351(w);
         }
       },
       "", "", ""},
      {"the display kit's set-up",
       [] {
         display({0xAE, 0xD5, 0x80, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0x8D, 0x14, 0x20, 0x00, 0xA1, 0xC8, 0xDA, 0x12,
                  0x81, 0xCF, 0xD9, 0xF1, 0xDB, 0x40, 0xA4, 0xA6, 0x2E, 0xAF, 0x21, 0x00, 0x7F, 0x22, 0x00, 0xFF});
       },
       "", "", ""},
      {"the loop voltage and a wired pin", [] {
         // 12 bits and GPIO26 are the modelled case. The rows above show 0 and 20 bits, and
         // GPIO27, being reported.
         analogReadResolution(12);
         analogRead(26);
         pinMode(23, OUTPUT);
         digitalWrite(23, HIGH);
       },
       "", "", ""},
  };
}

class Diagnostics : public testing::TestWithParam<Misuse> {
 protected:
  // Runs even when an ASSERT has left the test body early, so no board stays installed for the
  // next test.
  void TearDown() override { sim::Board::install(nullptr); }
};

TEST_P(Diagnostics, EachCheckFiresOnItsMisuseAndOnNothingElse) {
  const Misuse& m = GetParam();
  test::UnitBoard& ub = test::fresh_board();
  m.call();
  auto diag = ub.of("diag");
  const sim::Diagnostics& counts = ub.board->diag();
  // A good call has no expected event, so each one found becomes a failure of its own with its
  // text. The return keeps such a row away from the check for exactly one event.
  if (!*m.cls) {
    for (const auto& d : diag) ADD_FAILURE() << d.str("class") << " " << d.str("part") << ": " << d.str("what");
    return;
  }
  // Has to be an ASSERT, since the lines below index diag[0]. It also catches a check that reports
  // the same misuse twice.
  ASSERT_EQ(diag.size(), 1u);
  EXPECT_EQ(diag[0].str("class"), m.cls);
  EXPECT_EQ(diag[0].str("part"), m.part);
  EXPECT_NE(diag[0].str("what").find(m.says), std::string::npos) << diag[0].str("what");
  const bool rejected = std::string(m.cls) == "rejected";
  // The counters are kept apart from the trace, so both are checked. The class that was not
  // expected must stay at 0.
  EXPECT_EQ(counts.count(sim::DiagClass::kRejected), rejected ? 1 : 0);
  EXPECT_EQ(counts.count(sim::DiagClass::kUnmodelled), rejected ? 0 : 1);
}

// gtest accepts only letters, digits and underscores in these names, while the rows use free text
// such as "pwm slice 9".
INSTANTIATE_TEST_SUITE_P(Table, Diagnostics, testing::ValuesIn(misuses()),
                         [](const testing::TestParamInfo<Misuse>& info) { return test::case_name(info.param.name); });

// The end of a power-up hands the counts and the first of each class to the
// simulator command, which adds them up over the run and says them at its end.
TEST(DiagnosticsResult, TheCountsAndTheFirstOfEachClassReachTheRunResult) {
  const std::string path = testing::TempDir() + "diag-result";
  test::UnitBoard& ub = test::fresh_board("", sim::kForever);
  // Two rejected calls with different slices: the count must reach 2 while the kept text still
  // names slice 9, the earlier one.
  pwm_set_wrap(9, 1);
  pwm_set_wrap(10, 1);
  analogRead(28);
  // Built by hand and not caught, because the run has no time limit and finish() needs a reason
  // for the end.
  const sim::RunEnded how{sim::RunEnded::Why::kTimeUp, ub.board->now(), 0};
  std::string err;
  ASSERT_TRUE(ub.board->finish(how, &err)) << err;
  // The result goes through a file and is read into a new object, so the checks below cover both
  // the writing and the reading.
  ASSERT_TRUE(sim::write_run_result(path, sim::result_of(*ub.board, how)));
  sim::RunResult r;
  ASSERT_TRUE(sim::read_run_result(path, &r, &err)) << err;
  EXPECT_EQ(r.diag_rejected, 2);
  EXPECT_EQ(r.diag_unmodelled, 1);
  EXPECT_NE(r.diag_first_rejected.find("pwm: pwm_set_wrap: slice 9"), std::string::npos) << r.diag_first_rejected;
  EXPECT_NE(r.diag_first_unmodelled.find("GPIO28"), std::string::npos) << r.diag_first_unmodelled;
  sim::Board::install(nullptr);
}

// A run that does not trace `diag` events (most of them) still counts every
// report and keeps the first of each class, whose text a model builds only then.
// clear() starts both again, as at power-up.
TEST(DiagnosticsUntraced, CountsEveryReportKeepsTheFirstAndClearStartsAgain) {
  test::fresh_board("", sim::kForever, [](sim::BoardConfig& c) {
    // Clears the one bit of the diag kind and leaves the other kinds as they were. This happens in
    // the configuration, before the board starts.
    c.trace_kinds &= ~(1u << static_cast<int>(sim::TraceKind::kDiag));
  });
  // Two refused commands, then two that are not modelled. A refused byte must not swallow the ones
  // after it, or the counts would fall short of 2 and 2.
  display({0xFF, 0xFE, 0x2F, 0xA0});
  // A reference, not a copy, so the same name shows the state after clear() as well.
  const sim::Diagnostics& diag = board().diag();
  EXPECT_EQ(diag.count(sim::DiagClass::kRejected), 2);
  EXPECT_EQ(diag.count(sim::DiagClass::kUnmodelled), 2);
  EXPECT_NE(diag.first(sim::DiagClass::kRejected).find("display: command 0xFF is not in the SSD1306"),
            std::string::npos)
      << diag.first(sim::DiagClass::kRejected);
  EXPECT_NE(diag.first(sim::DiagClass::kUnmodelled).find("display: scrolling (0x2F)"), std::string::npos)
      << diag.first(sim::DiagClass::kUnmodelled);
  board().diag().clear();
  EXPECT_EQ(diag.count(sim::DiagClass::kRejected), 0);
  EXPECT_EQ(diag.first(sim::DiagClass::kRejected), "");
  EXPECT_EQ(diag.first(sim::DiagClass::kUnmodelled), "");
  // 0xFE was the second refused command before and left no text. After clear() it is the first, so
  // now its text must be kept.
  display({0xFE});
  EXPECT_EQ(diag.count(sim::DiagClass::kRejected), 1);
  EXPECT_NE(diag.first(sim::DiagClass::kRejected).find("command 0xFE"), std::string::npos)
      << diag.first(sim::DiagClass::kRejected);
  sim::Board::install(nullptr);
}

}  // namespace
