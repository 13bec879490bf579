// An EEPROM commit on the board: the flash's own timing, with interrupts off
// meanwhile, so that what the UART receives beyond its hardware FIFO is lost.
#include <gtest/gtest.h>

#include <Arduino.h>
#include <EEPROM.h>

#include <string>

#include "sim/board.h"
#include "support/unit_board.h"

namespace {

using sim::kNsPerMs;
using sim::kNsPerUs;

constexpr sim::Nanos kErase = 45 * kNsPerMs;      // one 4 KB sector
constexpr sim::Nanos kPage = 400 * kNsPerUs;      // one 256-byte page
constexpr uint32_t kSector = 0x1FF000;            // the last sector of the 2 MB flash

TEST(FlashCommit, ErasesTheSectorThenProgramsThePageAtTheChipsPace) {
  test::UnitBoard& ub = test::fresh_board("", sim::seconds(1));
  EEPROM.begin(4);
  EEPROM.write(0, 0x12);
  sim::Nanos t0 = ub.board->now();
  EXPECT_TRUE(EEPROM.commit());
  sim::Nanos took = ub.board->now() - t0;
  EXPECT_GE(took, kErase + kPage);
  EXPECT_LT(took, kErase + kPage + kNsPerUs);

  auto flash = ub.of("flash");
  ASSERT_EQ(flash.size(), 2u);
  EXPECT_EQ(flash[0].str("op"), "erase");
  EXPECT_EQ(flash[0].num("offset"), kSector);
  EXPECT_EQ(flash[0].num("len"), 4096);
  EXPECT_EQ(flash[1].str("op"), "program");
  EXPECT_EQ(flash[1].num("len"), 256);
  EXPECT_NEAR(double(flash[1].t - flash[0].t), 45000, 1);
}

TEST(FlashCommit, WhatTheUartReceivesBeyondItsFifoMeanwhileIsLost) {
  // 64 bytes start on the wire as the commit begins: at 9600 Bd one lands every
  // 1.0417 ms, so 43 arrive in the commit's 45.4 ms. The 32-byte FIFO keeps the
  // first 32, the rest of those 43 are lost; when interrupts come back the
  // driver's ring takes 31 of the 32 and drops the last.
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ#%";
  test::UnitBoard& ub = test::fresh_board("0s gps silent\n10ms uart rx \"" + text + "\"\n", sim::seconds(1));
  Serial1.begin(9600);
  EEPROM.begin(4);
  EEPROM.write(0, 0x12);
  ub.board->advance_to(10 * kNsPerMs);
  EEPROM.commit();

  const double byte_ns = 10.0 * 1e9 / 9600;
  const double commit_ns = double(kErase + kPage);
  int arrived = static_cast<int>(commit_ns / byte_ns);  // during the commit
  ASSERT_EQ(arrived, 43);
  EXPECT_EQ(ub.board->uart().rx_overruns(), uint64_t(arrived - 32));

  std::string got;
  // The loop reads the board's clock itself, which no pass log sees: one
  // millisecond at a time, as the fast-forward went before it learnt to go further.
  ub.board->keep_to_single_milliseconds(true);
  while (ub.board->now() < 200 * kNsPerMs) {
    if (Serial1.available()) got += static_cast<char>(Serial1.read());
  }
  EXPECT_EQ(got, text.substr(0, 31) + text.substr(arrived));
}

// While interrupts are off the driver's calls fetch from the hardware FIFO
// themselves, so a reader polling meanwhile sees the bytes as they land.
TEST(FlashCommit, SerialCallsWithInterruptsOffTakeWhatTheFifoHolds) {
  test::UnitBoard& ub = test::fresh_board("0s gps silent\n10ms uart rx \"ab\"\n", sim::seconds(1));
  Serial1.begin(9600);
  ub.board->uart().set_interrupts_enabled(false);
  const sim::Nanos first = 10 * kNsPerMs + ub.board->uart().byte_time(9600);
  ub.board->advance_to(first);
  EXPECT_EQ(ub.board->uart().rx_fifo_count(), 1u) << "no interrupt has emptied it";
  EXPECT_EQ(Serial1.peek(), 'a');
  EXPECT_EQ(ub.board->uart().rx_fifo_count(), 0u);
  EXPECT_EQ(Serial1.available(), 1);
  EXPECT_EQ(Serial1.read(), 'a');
  EXPECT_EQ(Serial1.read(), -1);
  ub.board->advance_to(first + ub.board->uart().byte_time(9600));
  EXPECT_EQ(Serial1.read(), 'b');
  ub.board->uart().set_interrupts_enabled(true);
}

}  // namespace
