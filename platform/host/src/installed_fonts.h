// The fonts the display kit draws with: ours, or the tables of the user's
// display library when the board was started with one (sim/gfx_library.h).
#pragma once
#include <gfxfont.h>
#include <stdint.h>

namespace host {

// The classic font's 256 glyphs of five column bytes.
const uint8_t (*builtin_font_table())[5];
// The font to draw when the firmware selects `f`: the installed FreeSans9pt7b
// in place of ours, any other font as it is.
const GFXfont* font_to_draw(const GFXfont* f);

}  // namespace host
