// The display kit's built-in font; see builtin_font.cpp (generated from
// tools/fontgen/builtin-font.txt).
#pragma once
#include <stdint.h>

namespace host {

// Five columns per code, left to right, one byte each; bit 0 is the top row.
// Capitals stand on rows 0..6, descenders reach row 7.
extern const uint8_t kBuiltinFont[256][5];

}  // namespace host
