// `skyref-sim` with no command: the board live in the terminal.
#pragma once
#include <string>
#include <vector>

namespace skyref {

int interactive_command(const std::vector<std::string>& args);

// Where the saved record lives between sessions: $XDG_STATE_HOME/skyref/flash.img,
// else ~/.local/state/skyref/flash.img.
std::string default_flash_path();

}  // namespace skyref
