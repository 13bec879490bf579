// `skyref-sim run FILE`: a scenario from power-up to its end, as fast as it goes.
#pragma once
#include <string>
#include <vector>

namespace skyref {

int run_command(const std::vector<std::string>& args);

}  // namespace skyref
