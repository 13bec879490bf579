/*
 * Builds the help text in one string: a fixed introduction, then for each entry of
 * scenario_devices() its name, a short description and its action forms, wrapped to the terminal's
 * width. A device added to that table appears here by itself.
 */
#include "tools/skyref-sim/scenario_help.h"

#include <algorithm>
#include <cstring>

#include "sim/scenario_devices.h"

namespace skyref {

std::string scenario_help() {
  std::string out =
      "A scenario: one line per event, `TIME DEVICE ACTION [ARGS]`; `#` starts a comment.\n"
      "\n"
      "  TIME       0s, 1.5s, 250ms, 20us, or +2s after the previous timed line\n"
      "  DURATION   a number with us, ms or s (1500ms, 1.5s)\n"
      "  TEXT       the rest of the line or \"quoted\", with \\r \\n \\t \\0 \\\\ \\\" \\xNN\n"
      "\n"
      "Set-up lines (no time):\n"
      "  end DURATION        how long the run lasts\n"
      "  eeprom B0 B1 ...    bytes in hex in the flash's EEPROM sector before the first power-up\n"
      "  clock start MS      what millis() returns at each power-up\n"
      "  DEVICE ACTION       a device line without a time sets the board up before power-up\n"
      "\n"
      "Devices and their actions:\n";
  for (const sim::ScenarioDevice& d : sim::scenario_devices()) {
    const size_t name = strlen(d.name);
    // Pads the name to nine characters after the two spaces, so the description starts under the
    // same column as the indent of 11. A name of 8 or more gets a single space.
    out += "  " + std::string(d.name) + std::string(name < 8 ? 9 - name : 1, ' ');
    out += std::string(d.about) + "\n";
    // The forms, wrapped at a " | " to fit 80 columns.
    const std::string forms = d.actions, indent(11, ' ');
    std::string line = indent;
    size_t at = 0;
    while (at < forms.size()) {
      size_t bar = forms.find(" | ", at);
      // Each piece keeps the bar that follows it: "a | b" gives "a |" and then "b", with at
      // jumping over all three separator characters.
      std::string piece = forms.substr(at, bar == std::string::npos ? std::string::npos : bar + 2 - at);
      // A line that holds only the indent is not broken, so a form too long for 80 columns stays
      // whole and no blank line comes out.
      if (line.size() > indent.size() && line.size() + piece.size() > 80) {
        while (line.back() == ' ') line.pop_back();
        out += line + "\n";
        line = indent;
      }
      line += piece;
      at = bar == std::string::npos ? forms.size() : bar + 3;
      if (bar != std::string::npos) line += " ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  out += "\ndocs/scenarios.md tells what each one does.\n";
  return out;
}

}  // namespace skyref
