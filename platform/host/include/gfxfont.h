// Font structures of the display kit: a glyph table and a packed bitmap.
#pragma once
#include <stdint.h>

typedef struct {
  uint16_t bitmapOffset;  // first byte of the glyph in the font's bitmap
  uint8_t width;          // bitmap size in pixels
  uint8_t height;
  uint8_t xAdvance;       // how far the cursor moves after the glyph
  int8_t xOffset;         // from the cursor to the glyph's upper-left corner
  int8_t yOffset;         // from the baseline to the glyph's upper-left corner
} GFXglyph;

typedef struct {
  uint8_t* bitmap;   // glyph bitmaps, rows packed without byte padding
  GFXglyph* glyph;   // one entry per code from first to last
  uint16_t first;
  uint16_t last;
  uint8_t yAdvance;  // line height
} GFXfont;
