// `skyref-sim` with no command: the board live in the terminal.
#pragma once
#include <string>
#include <vector>

namespace skyref {

int interactive_command(const std::vector<std::string>& args);

// Where the saved record lives between sessions: $XDG_STATE_HOME/skyref/flash.img,
// else ~/.local/state/skyref/flash.img.
std::string default_flash_path();

// The panel as Unicode braille (64 x 16 cells) or half blocks (128 x 32 cells).
std::vector<std::string> panel_braille(const unsigned char* ram, bool on, bool inverted);
std::vector<std::string> panel_half_blocks(const unsigned char* ram, bool on, bool inverted);

}  // namespace skyref
