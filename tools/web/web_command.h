// `skyref-sim web`: the board in the browser, served by skyref itself.
#pragma once
#include <string>
#include <vector>

namespace skyref {

int web_command(const std::vector<std::string>& args);

}  // namespace skyref
