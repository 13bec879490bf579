// Times at the end of the 64-bit nanosecond clock (about 584 years): refused,
// never wrapped round to a small time. Found by the scenario parser's fuzz target.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/scenario.h"

namespace {

TEST(ScenarioClockEnd, ADurationPastTheClocksEndIsRefused) {
  sim::Nanos d = 0;
  ASSERT_TRUE(sim::parse_duration("18446744073.709551615s", &d));
  EXPECT_EQ(d, UINT64_MAX);
  // The whole seconds still fit; the fraction carries the sum past the end.
  EXPECT_FALSE(sim::parse_duration("18446744073.709551616s", &d));
  EXPECT_FALSE(sim::parse_duration("18446744073.999999999s", &d));
  EXPECT_FALSE(sim::parse_duration("18446744073709.551616ms", &d));
}

TEST(ScenarioClockEnd, ARelativeTimePastTheClocksEndIsAnError) {
  sim::Scenario sc;
  sim::ScenarioError err;
  EXPECT_FALSE(sim::parse_scenario("1s gps silent\n+18446744073s gps resume\n", "s.txt", &sc, &err));
  EXPECT_EQ(err.line, 2);
  EXPECT_NE(err.message.find("past the clock's end"), std::string::npos) << err.message;

  ASSERT_TRUE(sim::parse_scenario("1s gps silent\n+18446744072.709551615s gps resume\n", "s.txt", &sc, &err))
      << err.format();
  EXPECT_EQ(sc.actions.back().t, UINT64_MAX);
}

}  // namespace
