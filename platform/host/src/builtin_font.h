// The display kit's built-in 5x7 font; see builtin_font.cpp.
#pragma once
#include <stdint.h>

namespace host {

// Five columns per code, left to right, one byte each; bit 0 is the top
// row and bit 7 is never set. Codes outside 32..126 are blank.
extern const uint8_t kBuiltinFont5x7[256][5];

}  // namespace host
