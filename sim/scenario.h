// Scenarios: what happens to the board and when (docs/scenarios.md).
//
//   end 40s                 how long the run lasts
//   eeprom 80 96 98 00      record bytes in the flash sector before the first power-up
//   clock start 4294957296  millis() at each power-up
//   display absent          a device line without a time sets the board up
//   6s button hold 1500ms   TIME DEVICE ACTION [ARGS]
#pragma once
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/time.h"

namespace sim {

class Board;
struct ScenarioDevice;

// One device line as written. Each device's parser reads it and returns its own
// typed action, or says what was expected.
struct DeviceLine {
  int line = 0;
  bool timed = false;
  std::string device;
  std::string verb;
  std::vector<std::string> args;  // the words after the verb
  std::string rest;               // the raw text after the verb, for text arguments
  std::string source;             // the scenario file it came from (file arguments lie beside it)
};

// One parsed device line: when, which device, and that device's own action
// (the type its parser returns and its model's apply takes).
struct Action {
  int line = 0;
  Nanos t = 0;
  bool timed = false;
  std::string device;                       // the device's scenario name
  const ScenarioDevice* handler = nullptr;  // its row of scenario_devices()
  std::any what;

  // The device's action, if it is of type T (the device's variant).
  template <class T>
  const T* as() const {
    return std::any_cast<T>(&what);
  }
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

// The most a scenario file may hold (the longest ready one is a few KB).
constexpr size_t kMaxScenarioBytes = size_t{16} << 20;

struct ScenarioError {
  std::string file;
  int line = 0;
  std::string message;
  std::string format() const;  // "file:line: message"
};

bool parse_scenario(std::string_view text, const std::string& path, Scenario* out, ScenarioError* err);
bool load_scenario(const std::string& path, Scenario* out, ScenarioError* err);

// Helpers for the devices' parsers. Each returns false on a malformed word.
bool parse_duration(std::string_view word, Nanos* out);  // "250ms", "1.5s"
bool parse_int(std::string_view word, int64_t* out);
bool parse_real(const std::string& word, double* out);
// Text with \r \n \t \\ \" \xNN escapes, either in double quotes or the bare rest of the line.
bool parse_text_bytes(const std::string& rest, std::vector<uint8_t>* out, std::string* err);

// "`DEVICE WORDS...`: expected WHAT", naming the line's words as written.
std::string expected(const DeviceLine& l, std::string_view what);

// For std::visit over a device's action: one lambda per alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace sim
