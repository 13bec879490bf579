// The idle fast-forward against the exact mode: every ready scenario, run both
// ways, must show the same events in the same order at nearly the same times.
// The fast-forward skips the passes of a polling loop that saw nothing new; were
// a loop to count its passes or read a pin several times in a row, the two runs
// would part here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/board_run.h"
#include "support/ready_scenarios.h"
#include "support/test_names.h"

namespace {

// The firmware reacts to an event in the pass of its waiting loop that follows
// it, in either mode; the fast-forward lands on the event itself, so a reaction
// may move by at most one pass, and a pass of any of the firmware's waiting loops
// costs a few calls of 100 to 200 ns (sim/costs.h). Seen: 1 us, the trace's
// resolution. 10 us leaves room for a heavier loop and is still a hundredth of
// one UART byte at 9600 Bd; a skipped pass of a counting loop moves things by
// whole milliseconds.
constexpr uint64_t kToleranceUs = 10;

// One event as a line of text without its time, for comparing and for the
// failure message.
std::string describe(const sim::TraceEvent& e) {
  std::string s = e.ev;
  for (const auto& [k, v] : e.fields) {
    if (k == "t" || k == "ev") continue;
    s += " " + k + "=";
    switch (v.type) {
      case sim::TraceValue::Type::kNull: s += "null"; break;
      case sim::TraceValue::Type::kBool: s += v.b ? "true" : "false"; break;
      case sim::TraceValue::Type::kNumber: {
        char buf[32];
        snprintf(buf, sizeof buf, "%.17g", v.num);
        s += buf;
        break;
      }
      case sim::TraceValue::Type::kString: s += "\"" + v.str + "\""; break;
    }
  }
  return s;
}

// "" when the traces agree; else the first event where they part.
std::string first_difference(const std::vector<sim::TraceEvent>& fast, const std::vector<sim::TraceEvent>& exact) {
  for (size_t i = 0; i < fast.size() || i < exact.size(); ++i) {
    if (i >= fast.size()) return "event " + std::to_string(i) + ": only the exact run has " + describe(exact[i]);
    if (i >= exact.size()) return "event " + std::to_string(i) + ": only the fast run has " + describe(fast[i]);
    const std::string a = describe(fast[i]), b = describe(exact[i]);
    const uint64_t dt = fast[i].t > exact[i].t ? fast[i].t - exact[i].t : exact[i].t - fast[i].t;
    if (a != b || dt > kToleranceUs) {
      return "event " + std::to_string(i) + ": fast at " + std::to_string(fast[i].t) + " us: " + a +
             "\n  exact at " + std::to_string(exact[i].t) + " us: " + b;
    }
  }
  return "";
}

class ExactMode : public ::testing::TestWithParam<std::string> {};

TEST_P(ExactMode, ReadyScenarioShowsWhatTheFastRunShows) {
  const std::string path = std::string(SKYREF_SOURCE_DIR) + "/scenarios/" + GetParam();
  test::BoardRun fast = test::run_board_file(path);
  test::BoardRun exact = test::run_board_file(path, {"--exact"});
  ASSERT_EQ(fast.exit_code, 0) << fast.stderr_text;
  ASSERT_EQ(exact.exit_code, 0) << exact.stderr_text;
  ASSERT_GT(fast.events.size(), 1u);
  // Each power-up of the exact run says it was one, and only those.
  for (test::BoardRun* r : {&fast, &exact}) {
    for (sim::TraceEvent& e : r->events) {
      if (e.ev != "power" || !e.flag("on")) continue;
      EXPECT_EQ(e.flag("exact"), r == &exact) << "power-up at " << e.t << " us";
      e.fields.erase("exact");
    }
  }
  EXPECT_EQ(first_difference(fast.events, exact.events), "");
}

// What each ready scenario states of its outcome holds in the exact mode too.
TEST(ExactModeCheck, ReadyScenariosExpectationsHold) {
  std::vector<std::string> args = {"check", "--exact"};
  for (const std::string& f : test::ready_scenario_files()) {
    args.push_back(std::string(SKYREF_SOURCE_DIR) + "/scenarios/" + f);
  }
  std::string out, err;
  EXPECT_EQ(test::run_sim(args, &out, &err), 0) << out << err;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ExactMode, ::testing::ValuesIn(test::ready_scenario_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return test::case_name(info.param.substr(0, info.param.size() - 4).c_str());
                         });

}  // namespace
