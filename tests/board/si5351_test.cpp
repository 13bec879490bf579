// The synthesiser from power-up, and the `skyref-sim si5351` command.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_run.h"

namespace {

std::vector<sim::TraceEvent> si5351_traffic(const test::BoardRun& run) {
  std::vector<sim::TraceEvent> out;
  for (auto& e : run.of("i2c")) {
    if (e.str("addr") == "60") out.push_back(e);
  }
  return out;
}

uint64_t first_led(const test::BoardRun& run, const std::string& rgb) {
  for (auto& e : run.of("led")) {
    if (e.str("rgb") == rgb) return e.t;
  }
  return 0;
}

TEST(Si5351PowerUp, StartWaitsForTheDeviceThenSetsItUp) {
  test::BoardRun run = test::run_board("si5351 init 40ms\nend 1s\n");
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  auto tr = si5351_traffic(run);
  // Reads of register 0 until SYS_INIT clears, then nineteen writes and no read.
  size_t first_write = 0;
  while (first_write < tr.size() && (tr[first_write].str("w") == "00" || tr[first_write].str("w").empty()))
    ++first_write;
  ASSERT_EQ(tr.size() - first_write, 19u);
  EXPECT_EQ(tr[first_write - 1].str("r"), "00");
  EXPECT_EQ(tr[first_write - 3].str("r"), "80");
  EXPECT_GE(tr[first_write].t, 40000u);
  EXPECT_LT(tr[first_write].t, 41000u);
  EXPECT_EQ(tr[first_write].str("w"), "03ff");
  EXPECT_EQ(tr.back().str("w"), "03fe");
  // White while it waits, blue once it is set up.
  EXPECT_LT(first_led(run, "#ffffff"), tr.front().t);
  EXPECT_GT(first_led(run, "#0000ff"), tr.back().t);
}

// A device that never answers, or never finishes starting, costs the start one
// second and no more; the absence is plain on the bus.
void expect_start_goes_on(const std::string& fault, bool acknowledged) {
  test::BoardRun run = test::run_board(fault + "\nend 3500ms\n");
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  auto tr = si5351_traffic(run);
  ASSERT_FALSE(tr.empty());
  EXPECT_EQ(tr.front().flag("ack"), acknowledged);
  uint64_t blue = first_led(run, "#0000ff");
  EXPECT_GE(blue - tr.front().t, 1000000u);
  EXPECT_LT(blue - tr.front().t, 1010000u);
  // The rest of the start goes on: the display's first screen.
  auto texts = run.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Setting up"), texts.end());
}

TEST(Si5351PowerUp, AnAbsentDeviceDoesNotHoldTheStart) { expect_start_goes_on("si5351 absent", false); }
TEST(Si5351PowerUp, AStuckDeviceDoesNotHoldTheStart) { expect_start_goes_on("si5351 stuck", true); }

// The raw text of one key's value in a flat JSON line.
std::string field(const std::string& line, const std::string& key) {
  std::string k = "\"" + key + "\":";
  size_t at = line.find(k);
  if (at == std::string::npos) return "<missing>";
  at += k.size();
  size_t end = line[at] == '"' ? line.find('"', at + 1) + 1 : line.find_first_of(",}", at);
  return line.substr(at, end - at);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(Si5351Command, ReportsPlanImageAndRealOutput) {
  std::string out, err;
  ASSERT_EQ(test::run_sim({"si5351", "27000000", "150000001", "--json"}, &out, &err), 0) << err;
  auto lines = lines_of(out);
  ASSERT_EQ(lines.size(), 2u);
  struct Want {
    const char* key;
    const char* value;
  };
  const Want want27[] = {{"hz", "27000000"}, {"rd", "0"}, {"d", "24"}, {"fvco", "648000000"}, {"a", "64"},
                         {"b", "838859"}, {"c", "1048574"}, {"msna_p1", "7782"}, {"msna_p2", "419404"},
                         {"msna_p3", "1048574"}, {"ms0_p1", "2560"},
                         {"image", "\"FF FE 00 1E 66 F6 66 4C 00 01 00 0A 00 00 00 00\""},
                         {"agree", "true"}, {"invalid", "null"}};
  for (const Want& w : want27) EXPECT_EQ(field(lines[0], w.key), w.value) << w.key;
  // 10 MHz x (64 + 838859/1048574) / 24, and its error.
  double out_hz = std::stod(field(lines[0], "out_hz"));
  EXPECT_NEAR(out_hz, 26999999.9205, 0.001);
  EXPECT_NEAR(std::stod(field(lines[0], "clk0_hz")), out_hz, 0.001);
  EXPECT_NEAR(std::stod(field(lines[0], "error_hz")), -0.0795, 0.001);
  EXPECT_NEAR(std::stod(field(lines[0], "error_ppb")), -0.0795 / 27e6 * 1e9, 0.05);

  EXPECT_EQ(field(lines[1], "d"), "4");
  EXPECT_EQ(field(lines[1], "b"), "0");
  EXPECT_EQ(field(lines[1], "out_hz"), "150000000.000");
  EXPECT_EQ(field(lines[1], "error_hz"), "-1.000");

  // Text for people; the same frequency and the model's agreement.
  ASSERT_EQ(test::run_sim({"si5351", "10000000"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("image   FF FF 00 1C 00 F0 00 00 00 01 00 1C 00 00 00 00"), std::string::npos) << out;
  EXPECT_NE(out.find("output  10000000.000 Hz, error +0.000 Hz"), std::string::npos) << out;
  EXPECT_NE(out.find("as the image says"), std::string::npos) << out;
}

TEST(Si5351Command, SweepsAndShowsWhatTheDeviceCannotMake) {
  std::string out, err;
  ASSERT_EQ(test::run_sim({"si5351", "--sweep", "8000:160000000:101", "--json"}, &out, &err), 0) << err;
  auto lines = lines_of(out);
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(field(lines.front(), "hz"), "8000");
  EXPECT_EQ(field(lines[1], "hz"), "1607920");
  EXPECT_EQ(field(lines.back(), "hz"), "160000000");
  for (const auto& l : lines) EXPECT_EQ(field(l, "agree"), "true") << l;

  // Below 2,289 Hz the image asks for a divider the device does not have.
  ASSERT_EQ(test::run_sim({"si5351", "2288", "--json"}, &out, &err), 0) << err;
  EXPECT_EQ(field(out, "d"), "2050");
  EXPECT_EQ(field(out, "out_hz"), "null");
  EXPECT_EQ(field(out, "clk0_hz"), "null");
  EXPECT_NE(field(out, "invalid").find("divider 2050"), std::string::npos) << out;
  EXPECT_EQ(field(out, "agree"), "true");
}

// A long --worst sweep is shared among board processes; what it finds must not
// depend on how. 1119403, 2238806 and 4477612 Hz have exactly the same error
// (fvco 600000008 Hz through dividers 536, 268 and 134), the worst of this sweep:
// equal errors go to the later frequency, whichever part saw it.
TEST(Si5351Command, ASharedSweepFindsWhatOneProcessFinds) {
  const std::vector<std::string> sweep = {"si5351", "--sweep", "1000000:1400000:400001", "--sweep",
                                          "2238806:2238806:1", "--sweep", "4477612:4477612:1",
                                          "--worst", "2", "--json"};
  std::string one, shared, err;
  auto with_jobs = [&](const char* jobs) {
    std::vector<std::string> a = sweep;
    a.insert(a.end(), {"--jobs", jobs});
    return a;
  };
  ASSERT_EQ(test::run_sim(with_jobs("1"), &one, &err), 0) << err;
  ASSERT_EQ(test::run_sim(with_jobs("3"), &shared, &err), 0) << err;
  EXPECT_EQ(shared, one);
  auto lines = lines_of(shared);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(field(lines[0], "hz"), "4477612");
  EXPECT_EQ(field(lines[1], "hz"), "2238806");
  EXPECT_EQ(field(lines[0], "error_ppb"), "-13.333");
}

TEST(Si5351Command, BadArgumentsSayWhatWasExpected) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"si5351", "0"}, "1 to 160000000"},
      {{"si5351", "160000001"}, "above 160000000"},
      {{"si5351", "27MHz"}, "not a frequency"},
      {{"si5351", "--sweep", "8000:9000"}, "FROM:TO:COUNT"},
      {{"si5351", "--sweep", "9000:8000:10"}, "FROM must not be above TO"},
      {{"si5351", "--sweep", "1:10:11"}, "COUNT is more than"},
      {{"si5351", "--sweep", "1:10:x"}, "COUNT must be a whole number"},
      {{"si5351", "--sweep", "0:10:2"}, "0 Hz"},
      {{"si5351", "--frobnicate"}, "unknown option"},
      {{"si5351", "-5"}, "`-5` is not a frequency: a frequency is a whole number of hertz from 1 up"},
      {{"si5351", "1000", "--jobs", "0"}, "--jobs needs a number"},
      {{"si5351"}, "which frequencies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::string out, err;
    EXPECT_EQ(test::run_sim(c.args, &out, &err), 2);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_TRUE(out.empty()) << out;
  }
}

}  // namespace
