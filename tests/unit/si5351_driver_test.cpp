// The Si5351 driver's bus traffic against the model: begin, the register access
// and setOutput.
#include <Arduino.h>
#include <Wire.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "freqLoop.h"  // the program's si5351
#include "support/unit_board.h"

namespace {

// The bus as the program leaves it before the driver starts.
test::UnitBoard& board_with(const std::string& scenario) {
  test::UnitBoard& ub = test::fresh_board(scenario);
  Wire.setClock(400000);
  Wire.begin();
  return ub;
}

std::vector<sim::TraceEvent> si5351_traffic(const test::UnitBoard& ub) {
  std::vector<sim::TraceEvent> out;
  for (auto& e : ub.of("i2c")) {
    if (e.str("addr") == "60") out.push_back(e);
  }
  return out;
}

// The writes of begin after the wait, as register-value pairs in hex.
const std::vector<std::string> kBeginWrites = {
    "03ff", "1080", "1180", "1280", "1380", "1480", "1580", "1680", "1780", "0f00",
    "1800", "2a00", "2b01", "2f00", "3000", "3100", "104f", "b712", "03fe"};

TEST(Si5351Begin, PollsSysInitThenWritesTheSetUpInOrder) {
  test::UnitBoard& ub = board_with("si5351 init 5ms");
  si5351.begin(10000000);
  auto tr = si5351_traffic(ub);
  // Polls: the register number alone, then a separate one-byte read, until bit 7 is 0.
  size_t i = 0;
  int busy = 0;
  for (;;) {
    ASSERT_LT(i + 1, tr.size());
    EXPECT_EQ(tr[i].str("w"), "00");
    EXPECT_EQ(tr[i].str("r"), "");
    EXPECT_EQ(tr[i + 1].str("w"), "");
    std::string status = tr[i + 1].str("r");
    i += 2;
    if (status == "00") break;
    EXPECT_EQ(status, "80");
    ++busy;
  }
  EXPECT_GT(busy, 10);
  EXPECT_GE(tr[i - 1].t, 5000u);  // the read that saw it clear came after 5 ms
  // Then exactly the set-up writes, and no more reads.
  std::vector<std::string> writes;
  for (; i < tr.size(); ++i) {
    EXPECT_EQ(tr[i].str("r"), "");
    writes.push_back(tr[i].str("w"));
  }
  EXPECT_EQ(writes, kBeginWrites);
  EXPECT_EQ(si5351.ReadRegister(3), 0xFE);
  // PLL A still holds its power-on zeros until the first setOutput.
  EXPECT_EQ(ub.board->si5351().clk0().invalid, "PLL A: MSNA_P3 is 0");
}

TEST(Si5351Begin, GivesUpWaitingAfterASecond) {
  struct Case {
    const char* scenario;
    const char* status;  // what the polls read
    bool ack;
  };
  const Case cases[] = {{"si5351 absent", "", false}, {"si5351 stuck", "80", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    test::UnitBoard& ub = board_with(c.scenario);
    si5351.begin(10000000);
    auto tr = si5351_traffic(ub);
    ASSERT_GT(tr.size(), kBeginWrites.size());
    size_t writes_from = tr.size() - kBeginWrites.size();
    // The writes start within one more poll of the second's end.
    uint64_t waited_us = tr[writes_from].t - tr[0].t;
    EXPECT_GE(waited_us, 1000000u);
    EXPECT_LT(waited_us, 1000200u);
    for (size_t i = 0; i < writes_from; i += 2) {
      EXPECT_EQ(tr[i].flag("ack"), c.ack);
      EXPECT_EQ(tr[i + 1].str("r"), c.status);
    }
    // The start goes on with the set-up writes, whether or not anyone listens.
    for (size_t k = 0; k < kBeginWrites.size(); ++k) {
      EXPECT_EQ(tr[writes_from + k].flag("ack"), c.ack);
      if (c.ack) {
        EXPECT_EQ(tr[writes_from + k].str("w"), kBeginWrites[k]);
      }
    }
  }
  // An absent device reads as 0xFF.
  board_with("si5351 absent");
  EXPECT_EQ(si5351.ReadRegister(0), 0xFF);
  EXPECT_EQ(si5351.ReadRegister(3), 0xFF);
}

class Si5351SetOutput : public ::testing::Test {
 protected:
  test::UnitBoard* ub = nullptr;
  size_t after_begin = 0;

  void SetUp() override {
    ub = &board_with("");
    si5351.begin(10000000);
    after_begin = si5351_traffic(*ub).size();
  }
  std::vector<sim::TraceEvent> since_begin() const {
    auto tr = si5351_traffic(*ub);
    return {tr.begin() + static_cast<long>(after_begin), tr.end()};
  }
};

TEST_F(Si5351SetOutput, WritesTwelveRegistersThenResetsPllA) {
  for (int round = 0; round < 2; ++round) {  // the same frequency again repeats it all
    SCOPED_TRACE(round);
    si5351.setOutput(27000000);
    auto tr = since_begin();
    ASSERT_EQ(tr.size(), 12u * (round + 1));
    std::vector<std::string> w;
    for (size_t i = 12 * round; i < tr.size(); ++i) w.push_back(tr[i].str("w"));
    // 27 MHz: image FF FE 00 1E 66 F6 66 4C 00 01 00 0A 00 ...
    const std::vector<std::string> want = {"1aff", "1bfe", "1c00", "1d1e", "1e66", "1ff6",
                                           "2066", "214c", "2c00", "2d0a", "2e00", "b120"};
    EXPECT_EQ(w, want);
    // The reset waits 500 us after the last write's stop (72.5 us of bus at 400 kHz).
    EXPECT_GE(tr[12 * round + 11].t - tr[12 * round + 10].t, 500u + 72u);
    EXPECT_EQ(ub->of("pll_reset").size(), static_cast<size_t>(round + 1));
  }
}

TEST_F(Si5351SetOutput, Clk0GetsWhatTheImageDefines) {
  struct Row {
    uint32_t fout;
    int rd;
    uint32_t d, a, b, c;
  };
  // The worked plans; the output is 10 MHz x (a + b/c) / (d x 2^rd).
  const Row rows[] = {
      {8000, 6, 1172, 60, 6710, 1048438},      {292968, 1, 1026, 60, 122718, 1048571},
      {292969, 0, 2048, 60, 53, 1035156},      {10000000, 0, 60, 60, 0, 1048575},
      {27000000, 0, 24, 64, 838859, 1048574},  {150000000, 0, 6, 90, 0, 1048575},
      {150000001, 0, 4, 60, 0, 1048575},       {160000000, 0, 4, 64, 0, 1048575},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fout);
    si5351.setOutput(row.fout);
    const sim::Clk0Output& out = ub->board->si5351().clk0();
    ASSERT_TRUE(out.hz) << out.invalid;
    double want = 10e6 * (row.a + static_cast<double>(row.b) / row.c) / (row.d * (1 << row.rd));
    EXPECT_NEAR(*out.hz, want, 1e-6);
    auto ev = ub->of("clk0");
    ASSERT_FALSE(ev.empty());
    EXPECT_NEAR(ev.back().num("hz"), want, 0.0005);
  }
  si5351.setOutput(27000000);
  EXPECT_NEAR(*ub->board->si5351().clk0().hz, 26999999.92, 0.005);
  si5351.setOutput(150000001);
  EXPECT_EQ(*ub->board->si5351().clk0().hz, 150000000.0);
}

TEST_F(Si5351SetOutput, BelowTheDividersRangeClk0IsInvalidOrWrong) {
  // 2,288 Hz needs d = 2,050; 2,286 Hz loses MS0_P1's top bit and asks for 4.
  for (uint32_t hz : {2288u, 2287u, 2286u}) {
    SCOPED_TRACE(hz);
    si5351.setOutput(hz);
    const sim::Clk0Output& out = ub->board->si5351().clk0();
    EXPECT_FALSE(out.hz);
    EXPECT_NE(out.invalid.find("MultiSynth 0: divider"), std::string::npos) << out.invalid;
  }
  // Lower still, the cut bits may land on a valid divider: 2,000 Hz plans d = 2,344
  // (MS0_P1 = 299,520), keeps 37,376, and so divides 600.064 MHz by 296 and 128.
  si5351.setOutput(2000);
  ASSERT_TRUE(ub->board->si5351().clk0().hz);
  EXPECT_NEAR(*ub->board->si5351().clk0().hz, 600064000.0 / 296 / 128, 0.01);
  si5351.setOutput(2289);  // the lowest that the device can make
  ASSERT_TRUE(ub->board->si5351().clk0().hz);
  EXPECT_NEAR(*ub->board->si5351().clk0().hz, 2289, 0.001);
}

}  // namespace
