// `skyref-sim help scenario`: the scenario language in brief, its devices from
// the one table the parser reads.
#pragma once
#include <string>

namespace skyref {

std::string scenario_help();

}  // namespace skyref
