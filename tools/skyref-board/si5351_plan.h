// `skyref-sim si5351` on the board side: the firmware's own calculation for
// each frequency, sent over a simulated bus to the Si5351 model, and what CLK0
// really puts out.
#pragma once
#include <string>
#include <vector>

namespace skyref {

// The arguments as skyref-sim was given them (it has checked them already).
int si5351_plan(const std::vector<std::string>& args);

}  // namespace skyref
