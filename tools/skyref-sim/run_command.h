// `skyref-sim run FILE`: a scenario from power-up to its end, as fast as it goes.
#pragma once
#include <string>
#include <vector>

namespace skyref {

int run_command(const std::vector<std::string>& args);
// One power-up of the board in this process, as the file in SKYREF_BOARD_CONFIG says.
int board_command();
// This program, to start a board process of its own.
std::string self_path();

}  // namespace skyref
