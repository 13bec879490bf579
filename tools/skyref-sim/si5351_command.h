// `skyref-sim si5351 HZ...`: the synthesiser's plan for each frequency, the
// register image, and what CLK0 really puts out.
#pragma once
#include <string>
#include <vector>

namespace skyref {

int si5351_command(const std::vector<std::string>& args);

}  // namespace skyref
