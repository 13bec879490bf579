// Why CLK0 puts out nothing, in words for a person. The Si5351 model reports
// the register detail (the trace keeps it, docs/trace.md); the views show this
// phrase, and the detail only when asked (--verbose).
#pragma once
#include <string>

namespace sim {

// `detail` is the model's reason ("" when CLK0 was never set up at all).
std::string clk0_plain_reason(const std::string& detail);

}  // namespace sim
