/*
 * Turns the register detail of a silent CLK0 into a short phrase by looking for fixed prefixes and
 * fragments in its text. The first test that matches wins, so their order matters, and a detail
 * that is reworded elsewhere falls through to a vaguer phrase or comes back unchanged.
 */
#include "sim/clk0_reason.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// "... VCO 512.000000 MHz outside ..." -> "512 MHz" (whole MHz are plenty here).
std::string vco_of(const std::string& detail) {
  size_t at = detail.find("VCO ");
  if (at == std::string::npos) return "";
  char buf[32];
  snprintf(buf, sizeof buf, "%.0f MHz", strtod(detail.c_str() + at + 4, nullptr));
  return buf;
}
}  // namespace

std::string clk0_plain_reason(const std::string& d) {
  if (d.empty()) return "not programmed yet";
  if (starts(d, "powered down")) return "output powered down";
  if (starts(d, "disabled")) return "output disabled";
  // Stands before the PLL tests so that a PLL detail naming input CLKIN ends here, and before the
  // bare CLK0_SRC prefix, which would also match the CLKIN selection.
  if (starts(d, "CLK0_SRC selects CLKIN") || has(d, "input CLKIN")) return "set to an input this board does not have";
  if (starts(d, "CLK0_SRC")) return "set to a source that does not exist";
  if (starts(d, "PLL")) {
    std::string pll = d.substr(0, 5);  // "PLL A" or "PLL B"
    if (has(d, "_P3 is 0")) return pll == "PLL A" ? "not programmed yet" : pll + " not programmed";
    if (has(d, "VCO")) return pll + " out of its range (VCO " + vco_of(d) + ")";
  }
  if (starts(d, "MultiSynth 0")) {
    if (has(d, "MS0_P3 is 0")) return "output divider not programmed";
    if (has(d, "integer mode")) return "output divider not a whole even number";
    if (has(d, "outside")) return "output divider out of its range";
    return "output divider set up wrongly";
  }
  return d;  // a reason without a phrase yet: the detail is better than nothing
}

}  // namespace sim
