// Scenarios: what happens to the board and when (docs/scenarios.md).
//
//   end 40s                 how long the run lasts
//   eeprom 80 96 98 00      record bytes in the flash sector before the first power-up
//   clock start 4294957296  millis() at each power-up
//   display absent          a device line without a time sets the board up
//   6s button hold 1500ms   TIME DEVICE ACTION [ARGS]
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/time.h"

namespace sim {

// One device line. The generic fields come from the parser; each device's own
// parser checks the arguments and fills in the parsed values it needs.
struct Action {
  int line = 0;
  Nanos t = 0;
  bool timed = false;
  std::string device;
  std::string verb;
  std::vector<std::string> args;  // the words after the verb
  std::string rest;               // the raw text after the verb, for text arguments
  std::string source;             // the scenario file it came from (file arguments lie beside it)

  std::vector<int64_t> ints;
  std::vector<double> reals;
  std::vector<Nanos> durations;
  std::vector<uint8_t> bytes;
  std::string text;
};

struct Scenario {
  std::string path;
  std::optional<Nanos> end;
  std::optional<std::vector<uint8_t>> eeprom;
  uint32_t clock_start = 0;
  // Set-up lines first (at time 0, in file order), then timed lines by time and,
  // at equal times, in file order.
  std::vector<Action> actions;
};

struct ScenarioError {
  std::string file;
  int line = 0;
  std::string message;
  std::string format() const;  // "file:line: message"
};

bool parse_scenario(const std::string& text, const std::string& path, Scenario* out,
                    ScenarioError* err);
bool load_scenario(const std::string& path, Scenario* out, ScenarioError* err);

// Helpers for the devices' parsers. Each returns false on a malformed word.
bool parse_duration(const std::string& word, Nanos* out);  // "250ms", "1.5s"
bool parse_int(const std::string& word, int64_t* out);
bool parse_real(const std::string& word, double* out);
// Text with \r \n \t \\ \" \xNN escapes, either in double quotes or the bare rest of the line.
bool parse_text_bytes(const std::string& rest, std::vector<uint8_t>* out, std::string* err);

// A device's parser: checks `a.verb` and `a.args`, fills in the parsed values, or
// says what was expected.
using DeviceParser = bool (*)(Action& a, std::string* err);

struct ScenarioDevice {
  const char* name;
  DeviceParser parse;
};
const std::vector<ScenarioDevice>& scenario_devices();

}  // namespace sim
