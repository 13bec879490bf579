// Drawing into the frame buffer. (First cut: rectangles and the text records;
// lines, circles, bitmaps and glyphs follow.)
#include <Adafruit_GFX.h>

#include "host/diagnostics.h"
#include "sim/board.h"

Adafruit_GFX::Adafruit_GFX(int16_t w, int16_t h) : WIDTH(w), HEIGHT(h), _width(w), _height(h) {}

void Adafruit_GFX::drawFastVLine(int16_t x, int16_t y, int16_t h, uint16_t color) {
  for (int16_t i = 0; i < h; ++i) drawPixel(x, y + i, color);
}
void Adafruit_GFX::drawFastHLine(int16_t x, int16_t y, int16_t w, uint16_t color) {
  for (int16_t i = 0; i < w; ++i) drawPixel(x + i, y, color);
}
void Adafruit_GFX::fillRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color) {
  for (int16_t i = x; i < x + w; ++i) drawFastVLine(i, y, h, color);
}
void Adafruit_GFX::fillScreen(uint16_t color) { fillRect(0, 0, _width, _height, color); }
void Adafruit_GFX::drawLine(int16_t, int16_t, int16_t, int16_t, uint16_t) {}
void Adafruit_GFX::drawRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color) {
  drawFastHLine(x, y, w, color);
  drawFastHLine(x, y + h - 1, w, color);
  drawFastVLine(x, y, h, color);
  drawFastVLine(x + w - 1, y, h, color);
}
void Adafruit_GFX::drawCircle(int16_t, int16_t, int16_t, uint16_t) {}
void Adafruit_GFX::drawBitmap(int16_t, int16_t, const uint8_t[], int16_t, int16_t, uint16_t) {}

void Adafruit_GFX::setFont(const GFXfont* f) {
  if (f && !gfxFont) cursor_y += 6;
  if (!f && gfxFont) cursor_y -= 6;
  gfxFont = const_cast<GFXfont*>(f);
}

void Adafruit_GFX::drawChar(int16_t, int16_t, unsigned char, uint16_t, uint16_t, uint8_t, uint8_t) {}

void Adafruit_GFX::writeChar(uint8_t c) {
  if (!gfxFont) {
    if (c == '\n') {
      cursor_x = 0;
      cursor_y += textsize_y * 8;
    } else if (c != '\r') {
      if (wrap && (cursor_x + textsize_x * 6) > _width) {
        cursor_x = 0;
        cursor_y += textsize_y * 8;
      }
      drawChar(cursor_x, cursor_y, c, textcolor, textbgcolor, textsize_x, textsize_y);
      cursor_x += textsize_x * 6;
    }
    return;
  }
  if (c < gfxFont->first || c > gfxFont->last) return;
  cursor_x += gfxFont->glyph[c - gfxFont->first].xAdvance * textsize_x;
}

size_t Adafruit_GFX::write(const uint8_t* buffer, size_t size) {
  sim::Board& b = sim::Board::get();
  b.trace().text(b.now(), cursor_x, cursor_y, gfxFont ? host::font_name(gfxFont) : "builtin",
                 textsize_x, buffer, size);
  for (size_t i = 0; i < size; ++i) writeChar(buffer[i]);
  return size;
}

size_t Adafruit_GFX::write(uint8_t c) { return write(&c, 1); }
