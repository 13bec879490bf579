// Every ready scenario in scenarios/ runs to its end with the outcome its header
// states in `# expect:` lines, judged from the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "support/board_run.h"
#include "support/ready_scenarios.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The half-period of the red blinking the LED ends in, or 0.
int blink_half_period_ms(const test::BoardRun& r) {
  auto led = r.of("led");
  if (led.size() < 6) return 0;
  size_t n = led.size();
  uint64_t gap = led[n - 1].t - led[n - 2].t;
  for (size_t i = n - 5; i + 1 < n; ++i) {
    bool alternate = (led[i].str("rgb") == "#ff0000" && led[i + 1].str("rgb") == "#000000") ||
                     (led[i].str("rgb") == "#000000" && led[i + 1].str("rgb") == "#ff0000");
    if (!alternate) return 0;
    if (std::llabs(static_cast<long long>(led[i + 1].t - led[i].t) - static_cast<long long>(gap)) > 1000) return 0;
  }
  return static_cast<int>((gap + 500) / 1000);
}

// How long, in ms, the LED held red before it turned green again (the longest).
uint64_t longest_red_then_green_ms(const test::BoardRun& r) {
  auto led = r.of("led");
  uint64_t best = 0;
  for (size_t i = 0; i + 1 < led.size(); ++i) {
    if (led[i].str("rgb") == "#ff0000" && led[i + 1].str("rgb") == "#005000") {
      best = std::max<uint64_t>(best, (led[i + 1].t - led[i].t) / 1000);
    }
  }
  return best;
}

std::string led_word(const std::string& rgb) {
  if (rgb == "#005000") return "green";
  if (rgb == "#ff0000") return "red";
  if (rgb == "#0000ff") return "blue";
  if (rgb == "#ffffff") return "white";
  if (rgb == "#000000") return "off";
  return rgb;
}

std::string unquote(const std::string& s) {
  size_t a = s.find('"'), b = s.rfind('"');
  return a != std::string::npos && b > a ? s.substr(a + 1, b - a - 1) : s;
}

class ReadyScenario : public testing::TestWithParam<std::string> {};

TEST_P(ReadyScenario, RunsToItsEndWithTheOutcomeItsHeaderStates) {
  std::string path = std::string(SKYREF_SOURCE_DIR) + "/scenarios/" + GetParam();
  std::string text = read_file(path);
  auto r = test::run_board_file(path, {"--trace-kinds", "power,led,text,clk0,diag"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  // The firmware asks nothing of the board that it would refuse, and nothing
  // the models leave out.
  for (const auto& d : r.of("diag")) ADD_FAILURE() << d.str("class") << " " << d.str("part") << ": " << d.str("what");
  auto texts = r.texts();
  int expectations = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string tag = "# expect: ";
    if (line.rfind(tag, 0) != 0) continue;
    ++expectations;
    std::string what = line.substr(tag.size());
    SCOPED_TRACE(GetParam() + ": " + what);
    if (what.rfind("fault ", 0) == 0) {
      EXPECT_EQ(blink_half_period_ms(r), std::stoi(what.substr(6)));
    } else if (what.rfind("no text ", 0) == 0) {
      EXPECT_EQ(std::count(texts.begin(), texts.end(), unquote(what)), 0);
    } else if (what.rfind("text ", 0) == 0) {
      EXPECT_GT(std::count(texts.begin(), texts.end(), unquote(what)), 0);
    } else if (what.rfind("clk0 ", 0) == 0) {
      auto clk = r.of("clk0");
      ASSERT_FALSE(clk.empty());
      EXPECT_NEAR(clk.back().num("hz"), std::stod(what.substr(5)), 0.001);
    } else if (what.rfind("red for ", 0) == 0) {
      // The notice's hold and the two pushes around it.
      uint64_t want = std::stoull(what.substr(8));
      uint64_t got = longest_red_then_green_ms(r);
      EXPECT_GE(got, want);
      EXPECT_LT(got, want + 100);
    } else if (what.rfind("led ", 0) == 0) {
      auto led = r.of("led");
      ASSERT_FALSE(led.empty());
      EXPECT_EQ(led_word(led.back().str("rgb")), what.substr(4));
    } else if (what.rfind("power-ups ", 0) == 0) {
      auto power = r.of("power");
      EXPECT_EQ(std::count_if(power.begin(), power.end(), [](const sim::TraceEvent& e) { return e.flag("on"); }),
                std::stoi(what.substr(10)));
    } else {
      ADD_FAILURE() << "unknown expectation";
    }
  }
  EXPECT_GT(expectations, 0) << "a ready scenario states its outcome in `# expect:` lines";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ReadyScenario, testing::ValuesIn(test::ready_scenario_files()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param.substr(0, info.param.size() - 4);
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
