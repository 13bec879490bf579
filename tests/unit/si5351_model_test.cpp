// The Si5351 model on its own, driven over the simulated bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/clk0_reason.h"
#include "sim/hardware_map.h"
#include "support/unit_board.h"

namespace {

using sim::ms;

constexpr double kCrystal = 10e6;

// P1..P3 of a divider a + b/c, by the register map's formulas.
struct P {
  uint32_t p1, p2, p3;
};
P params(uint32_t a, uint32_t b, uint32_t c) { return {128 * a + 128 * b / c - 512, 128 * b % c, c}; }

// The eight registers of a MultiSynth (PLL feedback or output) for P1..P3;
// `bits44` goes into bits 7..2 of the third one (R0_DIV and MS0_DIVBY4 for MS0).
std::vector<uint8_t> multisynth(P p, uint8_t bits44 = 0) {
  return {static_cast<uint8_t>(p.p3 >> 8), static_cast<uint8_t>(p.p3),
          static_cast<uint8_t>(bits44 | ((p.p1 >> 16) & 3)), static_cast<uint8_t>(p.p1 >> 8),
          static_cast<uint8_t>(p.p1), static_cast<uint8_t>(((p.p3 >> 12) & 0xF0) | ((p.p2 >> 16) & 0xF)),
          static_cast<uint8_t>(p.p2 >> 8), static_cast<uint8_t>(p.p2)};
}

class Si5351Model : public ::testing::Test {
 protected:
  test::UnitBoard* ub = nullptr;

  void start(const std::string& scenario = "") { ub = &test::fresh_board(scenario); }
  sim::Board& board() { return *ub->board; }
  sim::Si5351Model& model() { return board().si5351(); }

  // One transaction: the register number, then the bytes for it and the ones after.
  bool write(uint8_t reg, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), reg);
    return board().i2c().write(sim::i2c_addr::kSi5351, bytes.data(), bytes.size());
  }
  std::vector<uint8_t> read(uint8_t reg, size_t n) {
    write(reg, {});
    std::vector<uint8_t> out(n);
    out.resize(board().i2c().read(sim::i2c_addr::kSi5351, out.data(), n));
    return out;
  }
  void after_init() { board().advance_to(ms(10)); }

  // CLK0 on, MultiSynth 0 from PLL A; PLL A at `pll`, MS0 at `ms0`.
  void configure(P pll, P ms0, uint8_t clk0_control = 0x4F, uint8_t bits44 = 0) {
    after_init();
    write(26, multisynth(pll));
    write(177, {0x20});
    write(42, multisynth(ms0, bits44));
    write(16, {clk0_control});
    write(3, {0xFE});
  }

  std::vector<sim::TraceEvent> clk0_events() const { return ub->of("clk0"); }
};

TEST_F(Si5351Model, PowersUpInitialisingWithOutputsOff) {
  start();
  EXPECT_EQ(read(0, 1), std::vector<uint8_t>{0x80});
  // What is written while SYS_INIT is set is lost.
  write(3, {0x00});
  board().advance_to(ms(10));
  EXPECT_EQ(read(0, 1), std::vector<uint8_t>{0x00});
  // One read of 184 registers: the pointer moves on after each byte.
  std::vector<uint8_t> all = read(0, 184);
  ASSERT_EQ(all.size(), 184u);
  for (size_t n = 0; n < all.size(); ++n) {
    uint8_t want = n == 3 ? 0xFF : (n >= 16 && n <= 23) ? 0x80 : 0x00;
    EXPECT_EQ(all[n], want) << "register " << n;
  }
  EXPECT_FALSE(model().clk0().hz);
  EXPECT_TRUE(clk0_events().empty());  // off from power-up, nothing changed
}

TEST_F(Si5351Model, InitTimeAndFaultsFollowTheScenario) {
  struct Case {
    const char* scenario;
    sim::Nanos at;
    uint8_t status;
  };
  const Case cases[] = {
      {"si5351 init 50ms", ms(49), 0x80}, {"si5351 init 50ms", ms(50), 0x00},
      {"si5351 init 0s", 0, 0x00},        {"si5351 stuck", sim::seconds(100), 0x80},
      {"si5351 stuck\nsi5351 init 5ms", ms(5), 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    start(c.scenario);
    board().advance_to(c.at);
    EXPECT_EQ(read(0, 1), std::vector<uint8_t>{c.status});
  }
  start("si5351 absent");
  EXPECT_FALSE(write(3, {0xFE}));
  EXPECT_TRUE(read(0, 1).empty());
  auto i2c = ub->of("i2c");
  ASSERT_FALSE(i2c.empty());
  EXPECT_FALSE(i2c.back().flag("ack"));
  start("si5351 absent\n1s si5351 present");
  board().advance_to(sim::seconds(1));
  EXPECT_TRUE(write(3, {0xFE}));
}

TEST_F(Si5351Model, DecodesClk0FromItsRegisters) {
  struct Case {
    const char* what;
    P pll, ms0;
    uint8_t control, bits44;
    double hz;
  };
  const P n60 = params(60, 0, 1), n64 = params(64, 0, 1);
  const Case cases[] = {
      {"integer MultiSynth", n60, params(60, 0, 1), 0x4F, 0x00, kCrystal * 60 / 60},
      {"fractional PLL", params(64, 838859, 1048574), params(24, 0, 1), 0x4F, 0x00,
       kCrystal * (64 + 838859.0 / 1048574) / 24},
      {"fractional MultiSynth", n60, params(100, 1, 3), 0x0F, 0x00, kCrystal * 60 / (100 + 1.0 / 3)},
      {"divide by 4", n64, P{0, 0, 1}, 0x4F, 0x0C, kCrystal * 64 / 4},
      {"R0 divides by 8", n60, params(60, 0, 1), 0x4F, 0x30, kCrystal * 60 / 60 / 8},
      {"R0 divides by 128", n60, params(2048, 0, 1), 0x4F, 0x70, kCrystal * 60 / 2048 / 128},
      {"CLK0 from the crystal", n60, params(60, 0, 1), 0x43, 0x10, kCrystal / 2},
      {"VCO at 900 MHz", params(90, 0, 1), params(6, 0, 1), 0x4F, 0x00, 150e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    configure(c.pll, c.ms0, c.control, c.bits44);
    ASSERT_TRUE(model().clk0().hz) << model().clk0().invalid;
    EXPECT_NEAR(*model().clk0().hz, c.hz, 1e-6);
    // The trace has it too, to the millihertz.
    auto ev = clk0_events();
    ASSERT_FALSE(ev.empty());
    EXPECT_NEAR(ev.back().num("hz"), c.hz, 0.0005);
    EXPECT_TRUE(ev.back().is_null("invalid"));
  }
}

TEST_F(Si5351Model, ReportsWhyClk0HasNoFrequency) {
  struct Case {
    const char* what;
    P pll, ms0;
    uint8_t control, bits44, enable;
    const char* reason;  // a part of the reason
    const char* plain;   // what the views say
  };
  const P n60 = params(60, 0, 1), d60 = params(60, 0, 1);
  const Case cases[] = {
      {"powered down", n60, d60, 0xCF, 0x00, 0xFE, "powered down", "output powered down"},
      {"disabled", n60, d60, 0x4F, 0x00, 0xFF, "disabled", "output disabled"},
      {"VCO below 600 MHz", params(59, 0, 1), d60, 0x4F, 0x00, 0xFE, "VCO 590.000000 MHz",
       "PLL A out of its range (VCO 590 MHz)"},
      {"VCO above 900 MHz", params(90, 1, 2), d60, 0x4F, 0x00, 0xFE, "VCO 905.000000 MHz",
       "PLL A out of its range (VCO 905 MHz)"},
      {"MultiSynth above 2048", n60, params(2050, 0, 1), 0x4F, 0x00, 0xFE, "divider 2050",
       "output divider out of its range"},
      {"4 without divide by 4", n60, params(4, 0, 1), 0x4F, 0x00, 0xFE, "divider 4", "output divider out of its range"},
      {"divide by 4 set up wrongly", n60, params(60, 0, 1), 0x4F, 0x0C, 0xFE, "divide by 4",
       "output divider set up wrongly"},
      {"odd divider in integer mode", n60, params(61, 0, 1), 0x4F, 0x00, 0xFE, "even whole divider",
       "output divider not a whole even number"},
      {"fraction in integer mode", n60, params(60, 1, 2), 0x4F, 0x00, 0xFE, "even whole divider",
       "output divider not a whole even number"},
      {"MS0_P3 of 0", n60, P{7168, 0, 0}, 0x4F, 0x00, 0xFE, "MS0_P3 is 0", "output divider not programmed"},
      {"CLKIN", n60, d60, 0x47, 0x00, 0xFE, "CLKIN", "set to an input this board does not have"},
      {"reserved source", n60, d60, 0x4B, 0x00, 0xFE, "reserved", "set to a source that does not exist"},
      {"PLL B never set", n60, d60, 0x6F, 0x00, 0xFE, "PLL B: MSNB_P3 is 0", "PLL B not programmed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    configure(n60, d60);  // a good 10 MHz first, so that every case is a change
    ASSERT_TRUE(model().clk0().hz);
    configure(c.pll, c.ms0, c.control, c.bits44);
    write(3, {c.enable});
    EXPECT_FALSE(model().clk0().hz);
    EXPECT_NE(model().clk0().invalid.find(c.reason), std::string::npos) << model().clk0().invalid;
    EXPECT_EQ(sim::clk0_plain_reason(model().clk0().invalid), c.plain);
    auto ev = clk0_events();
    ASSERT_FALSE(ev.empty());
    EXPECT_TRUE(ev.back().is_null("hz"));
    EXPECT_EQ(ev.back().str("invalid"), model().clk0().invalid);
  }
  // Before any PLL reset, PLL A runs from its power-on registers.
  start();
  after_init();
  write(16, {0x4F});
  write(3, {0xFE});
  EXPECT_EQ(model().clk0().invalid, "PLL A: MSNA_P3 is 0");
  EXPECT_EQ(sim::clk0_plain_reason(model().clk0().invalid), "not programmed yet");
}

// CLK0_OEB disables CLK0 to the level register 24 asks for (low, high, high
// impedance), unless CLK0_DIS_STATE is 11: never disabled.
TEST_F(Si5351Model, Clk0DisableStateNeverDisabledKeepsItRunning) {
  const P n60 = params(60, 0, 1);
  for (uint8_t state : {0, 1, 2, 3}) {
    SCOPED_TRACE(state);
    start();
    configure(n60, n60);
    write(24, {static_cast<uint8_t>(0xFC | state)});  // CLK1..CLK3 never disabled alike
    write(3, {0xFF});
    if (state == 3) {
      ASSERT_TRUE(model().clk0().hz) << model().clk0().invalid;
      EXPECT_NEAR(*model().clk0().hz, kCrystal, 1e-6);
    } else {
      EXPECT_FALSE(model().clk0().hz);
      EXPECT_EQ(model().clk0().invalid, "disabled (CLK0_OEB)");
    }
  }
}

TEST_F(Si5351Model, PllChangesTakeEffectAtTheReset) {
  start();
  configure(params(60, 0, 1), params(60, 0, 1));
  ASSERT_EQ(*model().clk0().hz, 10e6);
  size_t events = clk0_events().size();

  write(26, multisynth(params(72, 0, 1)));
  EXPECT_EQ(*model().clk0().hz, 10e6);  // still locked to 600 MHz
  EXPECT_EQ(clk0_events().size(), events);
  write(177, {0x20});
  EXPECT_EQ(*model().clk0().hz, 12e6);
  EXPECT_EQ(read(177, 1), std::vector<uint8_t>{0x00});  // the reset bit clears itself

  auto resets = ub->of("pll_reset");
  ASSERT_EQ(resets.size(), 2u);
  EXPECT_EQ(resets.back().str("pll"), "A");
  auto ev = clk0_events();
  ASSERT_EQ(ev.size(), events + 1);
  EXPECT_EQ(ev.back().t, resets.back().t);
  // The same reset again changes nothing at the output: no clk0 event.
  write(177, {0xA0});
  resets = ub->of("pll_reset");
  ASSERT_EQ(resets.size(), 4u);
  EXPECT_EQ(resets[2].str("pll"), "A");
  EXPECT_EQ(resets[3].str("pll"), "B");
  EXPECT_EQ(clk0_events().size(), events + 1);
  // MultiSynth 0 follows at once.
  write(42, multisynth(params(80, 0, 1)));
  EXPECT_EQ(*model().clk0().hz, 9e6);
}

TEST_F(Si5351Model, ScenarioLinesAreChecked) {
  sim::Scenario sc;
  sim::ScenarioError err;
  EXPECT_TRUE(sim::parse_scenario("si5351 absent\nsi5351 init 20ms\n2s si5351 stuck\n3s si5351 present",
                                  "t", &sc, &err));
  for (const char* bad : {"si5351 init", "si5351 init 20", "si5351 gone", "si5351 absent now"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(sim::parse_scenario(std::string("end 1s\n") + bad, "t", &sc, &err));
    EXPECT_EQ(err.line, 2);
    EXPECT_NE(err.message.find("si5351 init DURATION"), std::string::npos) << err.message;
  }
}

}  // namespace
