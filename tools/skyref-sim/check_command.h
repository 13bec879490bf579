// skyref-sim check FILE...: runs scenarios and judges their `# expect:` lines.
#pragma once
#include <string>
#include <vector>

namespace skyref {

int check_command(const std::vector<std::string>& args);

}  // namespace skyref
