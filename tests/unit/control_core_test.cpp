// The control core's own pieces, each on a fresh in-process board: the divider,
// the LED words, and the platform behaviours start-up relies on.
#include <Arduino.h>
#include <EEPROM.h>
#include <Wire.h>
#include <gtest/gtest.h>

#include "host/serial_hooks.h"
#include "setDivider.h"
#include "sim/costs.h"
#include "setLED.h"
#include "support/unit_board.h"

namespace {

// GPIO14 and GPIO15 are the A and B channels of one PWM slice, 14 / 2 = 7. So B can count the
// incoming clock while A puts out the divided one.
TEST(Divider, EightStepsInOrderGiveOneHundredthOfGpio15AtHalfDuty) {
  auto& ub = test::fresh_board();
  setDivider::set(14, 15);

  std::vector<std::string> pins;
  for (const auto& e : ub.of("gpio")) pins.push_back(std::to_string(int(e.num("pin"))) + ":" + e.str("mode"));
  EXPECT_EQ(pins, (std::vector<std::string>{"14:pwm", "15:pwm"}));

  // Enable (CSR bit 0), then the rising-edge mode in CSR bits 5:4, DIV 10.0,
  // TOP 9, and the A compare 5 in the low half of CC.
  const auto& w = ub.board->pwm().writes();
  // Five writes for eight steps: two steps only set pin functions and one only looks up the slice
  // number. The values below are compared in order, so moving the enable or the mode fails the
  // test too.
  ASSERT_EQ(w.size(), 5u);
  std::vector<std::string> regs;
  for (const auto& x : w) regs.push_back(std::string(x.reg) + "=" + std::to_string(x.value));
  // CSR 33 is the enable bit plus mode 2 in bits 5:4, 1 + (2 << 4). DIV 160 is 10 << 4, as its low
  // four bits hold the fraction.
  EXPECT_EQ(regs, (std::vector<std::string>{"CSR=1", "CSR=33", "DIV=160", "TOP=9", "CC=5"}));
  for (const auto& x : w) EXPECT_EQ(x.slice, 7u);

  auto out = ub.board->pwm().output();
  // 10 MHz / 10.0 gives 1 MHz, and TOP 9 makes a period of 10 counts, so 100 kHz. A level of 5 is
  // high for 5 of those 10 counts.
  EXPECT_DOUBLE_EQ(out.in_hz, 10e6);
  EXPECT_DOUBLE_EQ(out.out_hz, 100e3);
  EXPECT_DOUBLE_EQ(out.duty, 0.5);
  auto div = ub.of("divider");
  ASSERT_FALSE(div.empty());
  EXPECT_DOUBLE_EQ(div.back().num("out_hz"), 100000.0);
}

TEST(Divider, FollowsTheOscillatorOnGpio15) {
  // The oscillator changes at 2 ms, after set() has run, and the delay carries the board past it.
  // Nothing is programmed again, so the same division by 100 has to turn 5 MHz into 50 kHz.
  auto& ub = test::fresh_board("2ms osc 5000000\n");
  setDivider::set(14, 15);
  delay(3);
  EXPECT_DOUBLE_EQ(ub.board->pwm().output().out_hz, 50e3);
  EXPECT_DOUBLE_EQ(ub.board->pwm().output().duty, 0.5);
}

TEST(Led, WordsLightTheColoursTheyName) {
  auto& ub = test::fresh_board();
  setLED::begin();
  setLED::set("white");
  setLED::set("red");
  setLED::set("green");
  setLED::set("blue");
  setLED::clear();
  std::vector<std::string> seen;
  for (const auto& e : ub.of("led")) seen.push_back(e.str("rgb"));
  // Five events for four words and one clear(), so begin() itself sends no colour. Green is sent
  // at 0x50, not at full strength.
  EXPECT_EQ(seen, (std::vector<std::string>{"#ffffff", "#ff0000", "#005000", "#0000ff", "#000000"}));
}

TEST(Led, AnUnknownWordResendsTheColourUnchanged) {
  auto& ub = test::fresh_board();
  setLED::begin();
  setLED::set("blue");
  // Words match by exact case and whole text. Each miss still sends, which makes five events: the
  // first blue and four repeats.
  for (const char* word : {"Blue", "RED", "", "greenish"}) setLED::set(word);
  std::vector<std::string> seen;
  for (const auto& e : ub.of("led")) seen.push_back(e.str("rgb"));
  EXPECT_EQ(seen, std::vector<std::string>(5, "#0000ff"));
}

TEST(Led, ShowWaitsOutTheLatchTimeAfterThePreviousShow) {
  auto& ub = test::fresh_board();
  setLED::begin();
  setLED::clear();
  setLED::set("blue");
  auto led = ub.of("led");
  ASSERT_EQ(led.size(), 2u);
  // Event times are in microseconds. The two sends follow each other with no delay in the test, so
  // the gap of 300 has to come from setLED or the LED model.
  EXPECT_GE(led[1].t - led[0].t, 300u);
}

TEST(Serial1Ring, HoldsThirtyOneBytesAndDropsTheRest) {
  test::fresh_board("1ms uart rx \"0123456789012345678901234567890123456789\"\n");
  Serial1.begin(9600);
  delay(100);  // 40 bytes at 9600 Bd take about 42 ms
  // Of the 40 bytes the first 31 stay and the last 9 are lost: a full ring refuses new bytes and
  // does not overwrite old ones.
  EXPECT_EQ(Serial1.available(), 31);
  EXPECT_TRUE(host::serial1_overflowed());
  std::string got;
  while (Serial1.available()) got += static_cast<char>(Serial1.read());
  EXPECT_EQ(got, "0123456789012345678901234567890");
  EXPECT_EQ(Serial1.read(), -1);
}

TEST(Serial1Ring, AByteIsVisibleAtItsStopBit) {
  auto& ub = test::fresh_board("10ms uart rx A\n");
  Serial1.begin(9600);
  // The body is empty, so simulated time has to move on inside available(), or this loop would
  // never end.
  while (Serial1.available() == 0) {
  }
  // Ten bit times at 9600 Bd after it was put on the wire.
  EXPECT_EQ(ub.board->now(), 10 * sim::kNsPerMs + ub.board->uart().byte_time(9600));
}

TEST(Wire, ResultCodes) {
  test::fresh_board("display absent\n");
  Wire.begin();
  Wire.beginTransmission(0x60);
  EXPECT_EQ(Wire.endTransmission(), 0);  // the synthesiser answers
  Wire.beginTransmission(0x3C);
  EXPECT_EQ(Wire.endTransmission(), 2);  // a probe nobody answers
  Wire.beginTransmission(0x3C);
  Wire.write(0x00);
  // The same absent address gives 2 for an empty transmission and 4 once a data byte is queued.
  EXPECT_EQ(Wire.endTransmission(), 4);  // data to nobody
  EXPECT_EQ(Wire.requestFrom(0x3C, 1), 0u);
  EXPECT_EQ(Wire.available(), 0);
  Wire.beginTransmission(0x60);
  size_t n = 0;
  // write() returns how many bytes it stored, so the sum stops at 256 and the last 44 calls add 0.
  for (int i = 0; i < 300; ++i) n += Wire.write(0);
  EXPECT_EQ(n, 256u);  // the buffer holds 256 bytes
}

TEST(Wire, NothingGoesOutWithoutBeginAndBeginTransmission) {
  auto& ub = test::fresh_board();
  // Wire is a global object, so end() sets the stopped state whatever ran before.
  Wire.end();
  Wire.beginTransmission(0x60);
  EXPECT_EQ(Wire.write(0x12), 0u) << "before begin() nothing is stored";
  const uint8_t two[] = {1, 2};
  EXPECT_EQ(Wire.write(two, 2), 0u);
  EXPECT_EQ(Wire.endTransmission(), 4);

  Wire.begin();
  Wire.beginTransmission(0x60);
  EXPECT_EQ(Wire.write(3), 1u);
  EXPECT_EQ(Wire.write(0xAA), 1u);
  EXPECT_EQ(Wire.endTransmission(), 0);
  // Ended already: a second end sends nothing, the last buffer included.
  EXPECT_EQ(Wire.endTransmission(), 4);
  EXPECT_EQ(Wire.write(0x55), 0u) << "outside a transmission";
  const auto i2c = ub.of("i2c");
  // A single event shows that neither the refused writes nor the second endTransmission() reached
  // the bus.
  ASSERT_EQ(i2c.size(), 1u);
  EXPECT_EQ(i2c[0].str("w"), "03aa");
}

TEST(Wire, ATransactionTakesItsBusTime) {
  auto& ub = test::fresh_board();
  Wire.setClock(400000);
  Wire.begin();
  // Read after begin(), so that only the transaction is timed. The tolerance of 3 us leaves room
  // for the cost of the calls.
  sim::Nanos t0 = ub.board->now();
  Wire.beginTransmission(0x60);
  Wire.write(26);
  Wire.write(0xFF);
  Wire.endTransmission();
  // Start, three bytes of nine bits, stop: 29 bit times of 2.5 us.
  EXPECT_NEAR(static_cast<double>(ub.board->now() - t0), 72500.0, 3000.0);
}

TEST(Eeprom, SizeRoundsUpToWholePagesAndErasedFlashReadsFF) {
  auto& ub = test::fresh_board();
  EEPROM.begin(4);
  // 4 rounds up to one page of 256. Both 0 and anything above 4096 give the full 4096.
  EXPECT_EQ(EEPROM.length(), 256);
  EXPECT_EQ(EEPROM.read(0), 0xFF);
  EXPECT_EQ(EEPROM.read(256), 0);  // outside the copy
  EEPROM.begin(0);
  EXPECT_EQ(EEPROM.length(), 4096);
  EEPROM.begin(5000);
  EXPECT_EQ(EEPROM.length(), 4096);
  EEPROM.begin(4);
  EXPECT_TRUE(EEPROM.commit());  // nothing changed: no flash touched
  EXPECT_EQ(ub.board->flash().erase_count(), 0u);
  // Erased flash already reads 0xFF, so this write changes nothing and commit() succeeds without
  // an erase. Only the 0x40 below costs one.
  EEPROM.write(0, 0xFF);  // the same value does not mark the copy
  EXPECT_TRUE(EEPROM.commit());
  EXPECT_EQ(ub.board->flash().erase_count(), 0u);
  EEPROM.write(0, 0x40);
  EXPECT_TRUE(EEPROM.commit());
  EXPECT_EQ(ub.board->flash().erase_count(), 1u);
  EXPECT_EQ(ub.board->flash().read(0x1FF000), 0x40);
}

TEST(Clock, BusyWaitsOnMillisEndExactly) {
  auto& ub = test::fresh_board();
  uint32_t t0 = millis();
  // With <= the loop ends at the first difference above 3000, which is 3001. The unsigned
  // subtraction stays right when millis() wraps.
  while (millis() - t0 <= 3000) {
  }
  EXPECT_EQ(millis() - t0, 3001u);
  EXPECT_LT(ub.board->now(), 3002 * sim::kNsPerMs);
}

TEST(Clock, MillisStartsAtTheClockStartAndWraps) {
  auto& ub = test::fresh_board("clock start 4294967000\n");
  EXPECT_EQ(millis(), 4294967000u);
  delay(1000);
  EXPECT_EQ(millis(), 704u);  // (4294967000 + 1000) mod 2^32
  // Board time starts at 0 whatever the clock start is. It holds the delay and the cost of the two
  // millis() calls, and nothing more.
  EXPECT_EQ(ub.board->now(), 1000 * sim::kNsPerMs + 2 * sim::cost::kMillis);
}

TEST(Clock, ARunEndsEvenInsideALoopThatNeverReturns) {
  test::fresh_board("", 50 * sim::kNsPerMs);
  // The loop has no exit of its own. The 50 ms limit ends it by an exception thrown out of
  // digitalRead(), once simulated time reaches the limit.
  EXPECT_THROW(
      {
        for (;;) digitalRead(8);
      },
      sim::RunEnded);
}

}  // namespace
