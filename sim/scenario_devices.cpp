/*
 * Builds the table that ties a device name to its parser and to the board member that carries its
 * actions out, and looks rows up by name. Each row is made from a parser and a member given as
 * template arguments, so its two function pointers need no state of their own. A parsed action
 * travels between them inside a std::any. Both the table and the lookup's index are built on first
 * use and then stay unchanged, so row pointers remain valid until static destruction.
 */
#include "sim/scenario_devices.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include "sim/board.h"
#include "sim/power_supply.h"

namespace sim {

namespace {

// Left undefined, so a parser with any other signature fails to compile instead of making a row.
template <class F>
struct ParserOf;
template <class A>
struct ParserOf<std::optional<A> (*)(const DeviceLine&, std::string*)> {
  using Parsed = A;
};

// One row: the parser's own action type is what the member's apply takes, so
// a line can only reach the model whose parser read it.
template <auto Parse, auto Member>
ScenarioDevice row(const char* name, const char* about, const char* actions) {
  using Parsed = typename ParserOf<decltype(Parse)>::Parsed;
  // Both pointers start null; apply stays null when Member is nullptr, so callers have to test it
  // before calling.
  ScenarioDevice d{name, about, actions, nullptr, nullptr};
  // Parse and Member are template arguments, not captures, which is what lets these lambdas
  // convert to plain function pointers.
  d.parse = [](const DeviceLine& line, std::any* what, std::string* err) {
    std::optional<Parsed> p = Parse(line, err);
    // On failure *what is left as it was and the message is whatever the parser put in *err.
    if (!p) return false;
    *what = std::move(*p);
    return true;
  };
  if constexpr (!std::is_null_pointer_v<decltype(Member)>) {
    // The any has to hold exactly this row's Parsed type; an action from another row's parser
    // would make any_cast throw std::bad_any_cast.
    d.apply = [](Board& board, const std::any& what) {
      (board.*Member).apply(std::any_cast<const Parsed&>(what));
    };
  }
  return d;
}

}  // namespace

const std::vector<ScenarioDevice>& scenario_devices() {
  static const std::vector<ScenarioDevice> kDevices = {
      row<parse_power_action, nullptr>("power", "the supply; a cycle is off 500ms unless given",
                                       "off | on | cycle [DURATION]"),
      row<parse_button_action, &Board::button_>("button", "the push button on GPIO8",
                                               "tap | hold DURATION | bounce DURATION"),
      row<parse_knob_action, &Board::knob_>(
          "knob", "the rotary encoder; clockwise raises the digit",
          "cw N [every DURATION] [transitions DURATION] | ccw N [...] | bounce DURATION"),
      row<parse_gps_action, &Board::gps_>(
          "gps", "the receiver: its sky, its faults, replays of recorded output",
          "sats N | sats +N | sats -N | utc HH:MM:SS | fix on|off | silent | resume | ack on|off|nak|interleave | "
          "ack late MS | cut | empty | nolf | raw TEXT | log FILE [raw] | log off"),
      row<parse_uart_action, &Board::uart_>("uart", "bytes cut in on the receiver's wire to GPIO1", "rx TEXT"),
      row<parse_display_action, &Board::panel_>("display", "the OLED panel", "absent | present"),
      row<parse_si5351_action, &Board::si5351_>("si5351", "the clock generator; init is how long SYS_INIT stays set",
                                               "absent | present | init DURATION | stuck"),
      row<parse_flash_action, &Board::flash_>("flash", "the power fails after N bytes of the next commit",
                                             "cut N"),
      row<parse_osc_action, &Board::osc_>("osc", "the 10 MHz oscillator feeding GPIO15 and the Si5351; ppb",
                                         "HZ | offset PPB | drift PPB per HOUR"),
      row<parse_vc_action, &Board::vc_>("vc", "the loop control voltage (noise in peak millivolts)",
                                       "VOLTS | ramp VOLTS over DURATION | noise MV"),
      row<parse_temp_action, &Board::temp_>("temp", "the chip's temperature",
                                           "CELSIUS | ramp CELSIUS over DURATION"),
  };
  return kDevices;
}

const ScenarioDevice* find_scenario_device(const std::string& name) {
  // The rows and their names' lengths, counted once: the parser asks for every
  // line. Each name is compared as std::string's operator== compares it.
  struct Name {
    const ScenarioDevice* row;
    size_t size;
  };
  // These entries point into the vector inside scenario_devices(), which is never resized after it
  // is built.
  static const std::vector<Name> kNames = [] {
    std::vector<Name> names;
    for (const ScenarioDevice& d : scenario_devices()) names.push_back({&d, strlen(d.name)});
    return names;
  }();
  const Name* names = kNames.data();
  for (size_t i = 0, n = kNames.size(); i < n; ++i) {
    // Comparing just the shared length keeps memcmp inside both strings. A prefix passes that
    // test, so the sizes must match too: "os" against "osc" agrees over 2 bytes but fails on 2 !=
    // 3. An empty name fails the same way.
    const size_t common = std::min(name.size(), names[i].size);
    if (memcmp(name.data(), names[i].row->name, common) == 0 && name.size() == names[i].size) return names[i].row;
  }
  return nullptr;
}

}  // namespace sim
