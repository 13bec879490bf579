// What a scenario says it will show: its `# expect:` lines, and checking them
// against the trace of its run (skyref-sim check; docs/scenarios.md).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/trace_reader.h"

namespace sim {

struct Expectation {
  enum class Kind { kFault, kText, kNoText, kClk0, kRedFor, kLed, kPowerUps };
  enum class When { kWholeRun, kAt, kBy };  // kWholeRun: the end, or anywhere for texts
  Kind kind = Kind::kText;
  When when = When::kWholeRun;
  uint64_t t_us = 0;     // for kAt and kBy
  int line = 0;          // in the scenario file
  std::string written;   // the expectation as the file has it, after "# expect: "
  std::string text;      // kText, kNoText
  double hz = 0;         // kClk0; off when clk0_off
  bool clk0_off = false;
  long number = 0;       // kFault (0: none), kRedFor (ms), kPowerUps
  uint32_t rgb = 0;      // kLed
};

// The LED's colours by the names the firmware gives them ("green" for its
// 00 50 00), else "#rrggbb".
std::string led_colour_name(uint32_t rgb);

// The trace kinds a check needs: the run writes only these.
constexpr const char* kExpectationTraceKinds = "power,led,text,clk0";

// Reads the `# expect:` lines of a scenario's text. A line that does not read
// as an expectation gives "PATH:LINE: ..." with what was expected.
bool parse_expectations(const std::string& text, const std::string& path, std::vector<Expectation>* out,
                        std::string* err);

// "" when the expectation holds in the trace; else what the run showed instead.
std::string check_expectation(const Expectation& e, const std::vector<TraceEvent>& trace);

}  // namespace sim
