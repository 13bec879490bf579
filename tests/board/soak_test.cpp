// The soak, short: minutes of virtual time with every kind of event the long
// soak has (tools/soak, docs/reliability.md "Soak"), run through skyref-sim and
// checked by the same check; and that check itself, and the generator's
// promise that it only writes events the firmware survives by design.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sim/trace.h"
#include "support/board_run.h"
#include "tools/soak/soak.h"

namespace {

constexpr sim::Nanos kS = sim::kNsPerSecond;
constexpr sim::Nanos kMs = sim::kNsPerMs;

// Everything close together: a search long enough for its "Not enough!"
// notice, edits, a dropout, a short press, a power cycle.
soak::Options short_soak() {
  soak::Options o;
  o.seed = 76;
  o.length = 8 * 60 * kS;
  o.sats_every = 150 * kS;
  o.search_share = 0.6;
  o.search_longest = 140 * kS;
  o.dropout_every = 90 * kS;
  o.tap_every = 150 * kS;
  o.edit_every = 150 * kS;
  o.power_cycles = 1;
  return o;
}

TEST(Soak, MinutesOfEverythingWithNoFaultNoStallRightSavesAndNoGrowth) {
  const soak::Plan plan = soak::make_plan(short_soak());
  // The seed gives at least one of each (after a change to the generator, look
  // for another that does).
  ASSERT_GE(plan.edits.size(), 1u);
  ASSERT_EQ(plan.cycles.size(), 1u);
  ASSERT_GE(plan.dropouts.size(), 1u);
  ASSERT_GE(plan.monitor_taps, 1);
  bool long_search = false;
  for (const soak::Span& s : plan.searches) long_search |= s.to - s.from > 130 * kS;
  ASSERT_TRUE(long_search) << "a search long enough for its notice";

  const std::string dir = test::temp_dir();
  const std::string scenario = dir + "/soak.txt", trace = dir + "/soak.jsonl", memory = dir + "/soak-memory.txt";
  std::ofstream(scenario) << plan.scenario;
  std::string out, err;
  ASSERT_EQ(test::run_sim({"run", scenario, "--quiet", "--trace", trace, "--trace-kinds", "led,text,clk0,power,uart,diag",
                           "--memory-report", memory, "--memory-every", "60s"},
                          &out, &err),
            0)
      << err;

  soak::Checker check(plan);
  std::ifstream in(trace);
  std::string line, perr;
  while (std::getline(in, line)) {
    sim::TraceEvent e;
    ASSERT_TRUE(sim::parse_trace_line(line, &e, &perr)) << perr;
    check.event(e);
  }
  EXPECT_EQ(check.finish(), "");
  EXPECT_EQ(check.tally().saves_right, static_cast<int>(plan.edits.size()));
  EXPECT_EQ(check.tally().power_ups_right, 2);
  EXPECT_GE(check.tally().searches_seen, 1);
  EXPECT_GE(check.tally().not_enough_seen, 1);
  EXPECT_GT(check.tally().time_updates, 300);

  std::vector<soak::MemorySample> samples;
  ASSERT_TRUE(soak::read_memory_report(memory, &samples, &perr)) << perr;
  EXPECT_GE(samples.size(), 8u) << "a note about every minute, and one at the end of each power-up";
  soak::MemoryVerdict v = soak::judge_memory(samples, plan.options.length / 2);
  EXPECT_EQ(v.growth, "") << v.table;
}

// The memory watch only looks, so the fast-forward goes over the quiet
// milliseconds with one look before them: the report must be the one the
// looks of every millisecond give (the board one millisecond at a time), to
// the byte, notes and their times included.
TEST(Soak, TheMemoryReportIsTheSameWhenTheBoardGoesOverQuietMilliseconds) {
  const soak::Plan plan = soak::make_plan(short_soak());
  const std::string dir = test::temp_dir();
  const std::string scenario = dir + "/quiet.txt";
  std::ofstream(scenario) << plan.scenario;
  auto report = [&](bool single) {
    const std::string memory = dir + (single ? "/single.txt" : "/jumps.txt");
    if (single) setenv("SKYREF_BOARD_SINGLE_MILLISECONDS", "1", 1);
    std::string out, err;
    const int status = test::run_sim({"run", scenario, "--quiet", "--trace", dir + "/quiet.jsonl", "--trace-kinds",
                                      "led,text,clk0,power,uart,diag", "--memory-report", memory, "--memory-every", "7250ms"},
                                     &out, &err);
    unsetenv("SKYREF_BOARD_SINGLE_MILLISECONDS");
    EXPECT_EQ(status, 0) << err;
    return test::read_file(memory);
  };
  const std::string single = report(true), jumps = report(false);
  EXPECT_GT(std::count(single.begin(), single.end(), '\n'), 60) << "a note every 7.25 s, most of them in quiet milliseconds";
  EXPECT_EQ(jumps, single);
}

// A made-up trace against a made-up plan: the check must see what is wrong.
TEST(Soak, TheCheckSeesAFaultAStallAWrongSaveAStrayOutputAndADiag) {
  soak::Plan plan;
  plan.options.length = 60 * kS;
  plan.initial_hz = 10000000;
  plan.edits.push_back({20 * kS, 30 * kS, 10000000, 10000010});
  plan.quiet = {{0, 7 * kS}, {20 * kS, 32500 * kMs}};
  soak::Checker check(plan);
  auto at = [](double s, const std::string& json) {
    sim::TraceEvent e;
    std::string err;
    const std::string line = "{\"t\":" + std::to_string(static_cast<uint64_t>(s * 1e6)) + "," + json + "}";
    EXPECT_TRUE(sim::parse_trace_line(line, &e, &err)) << err;
    return e;
  };
  const std::string time = "\"ev\":\"text\",\"x\":17,\"y\":18,\"font\":\"builtin\",\"size\":2,\"s\":\"12:00:00\"";
  const std::string shown = "\"ev\":\"text\",\"x\":26,\"y\":36,\"font\":\"builtin\",\"size\":1,\"s\":\"10.000.000\"";
  check.event(at(0, "\"ev\":\"power\",\"on\":true"));
  check.event(at(4.3, "\"ev\":\"clk0\",\"hz\":10000000.0,\"invalid\":null"));
  check.event(at(4.3, "\"ev\":\"led\",\"rgb\":\"#005000\""));
  check.event(at(4.3, shown));
  for (int s = 5; s <= 12; ++s) check.event(at(s, time));
  // Nothing from 12 s to 20 s: the monitor stood still.
  check.event(at(25, "\"ev\":\"clk0\",\"hz\":10000001.0,\"invalid\":null"));  // the edit ends one step short
  check.event(at(30.05, "\"ev\":\"text\",\"x\":11,\"y\":10,\"font\":\"builtin\",\"size\":1,\"s\":\"Frequency Saved\""));
  check.event(at(31.1, shown));
  for (int s = 32; s <= 59; ++s) {
    check.event(at(s, time));
    if (s == 40) check.event(at(s, "\"ev\":\"clk0\",\"hz\":null,\"invalid\":\"disabled (CLK0_OEB)\""));
    if (s == 50) check.event(at(s, "\"ev\":\"led\",\"rgb\":\"#ff0000\""));
    if (s == 55) {
      check.event(at(s, "\"ev\":\"diag\",\"class\":\"rejected\",\"part\":\"adc\",\"what\":\"analogRead: pin 25\""));
    }
  }
  const std::string problems = check.finish();
  EXPECT_EQ(check.tally().stalls, 1);
  EXPECT_EQ(check.tally().red_leds, 1);
  EXPECT_EQ(check.tally().stray_clk0, 1);
  EXPECT_EQ(check.tally().saves_seen, 1);
  EXPECT_EQ(check.tally().saves_right, 0);
  EXPECT_EQ(check.tally().power_ups_right, 1);
  EXPECT_EQ(check.tally().diag, 1);
  for (const char* what : {"stood still from 12.000 s to 20.000 s", "CLK0 at 10000001", "the monitor shows",
                           "CLK0 changed outside", "the LED is red", "diag: rejected adc: analogRead: pin 25"}) {
    EXPECT_NE(problems.find(what), std::string::npos) << what << " in:\n" << problems;
  }
}

// The check reads the trace with its own reader, which keeps only the fields it
// looks at: every line must come out of it as out of parse_trace_line, or be
// refused by both. Lines the board's trace writes, lines it never writes (other
// spacing, repeated or escaped keys, numbers strtod reads in its own ways), and
// each of them cut short and with a character left out.
TEST(Soak, TheChecksReaderReadsEveryLineAsTheTraceReaderDoes) {
  std::vector<std::string> lines;
  sim::Trace trace;
  trace.set_listener([&](const std::string& l) { lines.push_back(l.substr(0, l.size() - 1)); });
  const uint8_t odd[] = {'1', '0', '.', 0xF7, '"', '\\', 'C', 0x01};
  trace.power(0, true, "builtin", "builtin");
  trace.led(1041, 0, 0x50, 0);
  trace.text(4308918, 17, 18, "builtin", 2, reinterpret_cast<const uint8_t*>("12:00:01"), 8);
  trace.text(4308958, 26, 36, "builtin", 1, odd, sizeof odd);
  trace.clk0(4309000, 10000000.001, nullptr, 10e6);
  trace.clk0(4309100, std::nullopt, "disabled (CLK0_OEB)", 10e6);
  trace.uart(5000000, false, 0x24, 1041667);
  trace.uart(5001041, false, 0x47, 1041667);
  trace.diag(6000000, "rejected", "adc", "analogRead: pin \"25\"");
  trace.power(7000000, false);
  ASSERT_EQ(lines.size(), 9u);  // the two UART bytes in one line
  for (const char* l : {
           R"({ "t" : 12 , "ev" : "led" , "rgb" : "#ff0000" } )",
           "{\"t\":5,\"ev\":\"text\",\"x\":\v17,\"y\":18\t,\"size\":\r2,\"s\":\"a\"}",
           R"({"t":5,"ev":"text","x":17,"x":90,"y":"36","size":true,"font":"builtin","s":null})",
           R"({"\u0074":7,"e\u0076":"cl\u006b0","hz":0x10,"h\/z":1})",
           R"({"t":1e3,"ev":"clk0","hz":-2.5e-3,"invalid":null})",
           R"({"t":1234567890123456789,"ev":"x","hz":0012,"size":007.5})",
           R"({"t":"9","ev":5,"rgb":false})",
           R"({"t":3,"ev":"diag","class":"\u00e9\u0100\u0800","part":"\n\r\t\b\f","what":"\uzz12"})",
           R"({"t":3,"ev":"diag","what":"\q"})",
           R"({"t":3,"ev":"diag","what":"\u12"})",
           R"({"t":3})", R"({"ev":"led"})", R"({})", R"(["t",1])", "", "   ",
           R"({"t":3,"ev":"led"}x)", R"({"t":3,"ev":"led",})", R"({"t":3 "ev":"led"})", R"({"t":nul,"ev":"led"})",
           R"({"t":tru,"ev":"led"})", R"({"t":3,"ev":"led","rgb":"#005000\"})", R"({"t":,"ev":"led"})"}) {
    lines.push_back(l);
  }
  std::vector<std::string> all;
  for (const std::string& l : lines) {
    all.push_back(l);
    for (size_t i = 0; i < l.size(); ++i) {
      all.push_back(l.substr(0, i));
      all.push_back(l.substr(0, i) + l.substr(i + 1));
    }
  }
  soak::EventReader reader;
  size_t read = 0;
  for (const std::string& l : all) {
    SCOPED_TRACE(l);
    sim::TraceEvent e;
    std::string err;
    soak::EventFields fast;
    const bool slow_ok = sim::parse_trace_line(l, &e, &err);
    ASSERT_EQ(reader.read(l, &fast), slow_ok);
    if (!slow_ok) continue;
    ++read;
    const soak::EventFields slow = soak::fields_of(e);
    EXPECT_EQ(fast.t, slow.t);
    EXPECT_EQ(fast.ev, slow.ev);
    EXPECT_EQ(fast.rgb, slow.rgb);
    EXPECT_EQ(fast.s, slow.s);
    EXPECT_EQ(fast.font, slow.font);
    EXPECT_EQ(fast.cls, slow.cls);
    EXPECT_EQ(fast.part, slow.part);
    EXPECT_EQ(fast.what, slow.what);
    EXPECT_EQ(fast.x, slow.x);
    EXPECT_EQ(fast.y, slow.y);
    EXPECT_EQ(fast.size, slow.size);
    EXPECT_EQ(fast.hz, slow.hz);
    EXPECT_EQ(fast.hz_null, slow.hz_null);
  }
  EXPECT_GT(read, 100u) << "most of the lines are events";
}

// What the generator writes, over many seeds and a week each, keeps to what the
// firmware survives by design.
TEST(Soak, TheGeneratorWritesOnlyEventsTheFirmwareSurvives) {
  auto overlaps = [](const soak::Span& a, sim::Nanos from, sim::Nanos to) { return a.from < to && from < a.to; };
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    soak::Options o;
    o.seed = seed;
    const soak::Plan p = soak::make_plan(o);
    EXPECT_GE(p.edits.size(), 10u);
    EXPECT_EQ(p.cycles.size(), 5u);
    EXPECT_GE(p.searches.size(), 20u);
    EXPECT_GE(p.dropouts.size(), 100u);
    for (const soak::Span& d : p.dropouts) {
      // Two lines left out at most: 3000 ms from the one before to the one after.
      EXPECT_GE(d.from % kS, 200 * kMs) << "the line on the wire is out";
      EXPECT_LE((d.to + kS - 1) / kS - d.from / kS, 3) << "lines a second apart, at whole seconds";
      for (const soak::Span& s : p.searches) EXPECT_FALSE(overlaps(s, d.from - 5 * kS, d.to + 5 * kS));
      for (const soak::Edit& e : p.edits) EXPECT_FALSE(overlaps({e.press, e.release}, d.from - 5 * kS, d.to));
    }
    uint32_t saved = p.initial_hz;
    for (const soak::Edit& e : p.edits) {
      EXPECT_EQ(e.from_hz, saved) << "the editor opens on the value saved last";
      EXPECT_GE(e.to_hz, 8000u);
      EXPECT_LE(e.to_hz, 160000000u);
      // The pass 1,050 ms after the release falls from the line's last seven
      // characters to the next line, never into its body.
      const sim::Nanos pass_in_second = (e.release + 1050 * kMs) % kS;
      EXPECT_TRUE(pass_in_second >= 71 * kMs && pass_in_second <= 990 * kMs) << "the pass reads a line's body";
      for (const soak::Span& s : p.searches) EXPECT_FALSE(overlaps(s, e.press - 5 * kS, e.release + 5 * kS));
      for (const soak::PowerCycle& c : p.cycles) EXPECT_FALSE(e.press < c.on + 10 * kS && c.off < e.release + 5 * kS);
      saved = e.to_hz;
    }
  }
  // The knob never faster than a detent every 150 ms, presses of 1500 ms and taps.
  const std::string s = soak::make_plan(soak::Options{}).scenario;
  for (size_t at = s.find("every "); at != std::string::npos; at = s.find("every ", at + 1)) {
    EXPECT_GE(std::stoi(s.substr(at + 6)), 150) << s.substr(at, 20);
  }
  for (size_t at = s.find("button hold "); at != std::string::npos; at = s.find("button hold ", at + 1)) {
    EXPECT_EQ(s.substr(at, 18), "button hold 1500ms");
  }
}

}  // namespace
