// Drawing into the frame buffer: shapes, bitmaps and text, pixel for pixel as
// the board's kit draws them. Every shape here ends in drawPixel, which clips
// and applies the colour, so what lands in the buffer does not depend on how a
// shape is broken up; the fast lines, filled rectangles and glyphs a kit with a
// frame buffer draws its own quicker way set the same pixels.
#include <Adafruit_GFX.h>

#include <stdlib.h>

#include "host/diagnostics.h"
#include "installed_fonts.h"
#include "sim/board.h"
#include "sim/costs.h"

namespace {

sim::Board& board() { return sim::Board::get(); }

int min_int(int a, int b) { return a < b ? a : b; }
int max_int(int a, int b) { return a > b ? a : b; }

}  // namespace

Adafruit_GFX::Adafruit_GFX(int16_t w, int16_t h) : WIDTH(w), HEIGHT(h), _width(w), _height(h) {}

// The fast lines are clipped before the loop, so a huge length costs nothing
// and a negative one draws nothing (as on the board's SSD1306 kit).
void Adafruit_GFX::drawFastVLine(int16_t x, int16_t y, int16_t h, uint16_t color) {
  if (x < 0 || x >= _width) return;
  int top = max_int(y, 0);
  int bottom = min_int(int{y} + h, _height);
  for (int j = top; j < bottom; ++j) drawPixel(x, static_cast<int16_t>(j), color);
}

void Adafruit_GFX::drawFastHLine(int16_t x, int16_t y, int16_t w, uint16_t color) {
  if (y < 0 || y >= _height) return;
  int left = max_int(x, 0);
  int right = min_int(int{x} + w, _width);
  for (int i = left; i < right; ++i) drawPixel(static_cast<int16_t>(i), y, color);
}

void Adafruit_GFX::fillRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color) {
  board().act(sim::cost::kDisplayDraw);
  int left = max_int(x, 0);
  int right = min_int(int{x} + w, _width);
  for (int i = left; i < right; ++i) drawFastVLine(static_cast<int16_t>(i), y, h, color);
}

void Adafruit_GFX::fillScreen(uint16_t color) { fillRect(0, 0, _width, _height, color); }

// Bresenham: axes swapped when the line is steep, always drawn left to right,
// so a line and its reverse light the same pixels.
void Adafruit_GFX::drawLine(int16_t x0_in, int16_t y0_in, int16_t x1_in, int16_t y1_in,
                            uint16_t color) {
  board().act(sim::cost::kDisplayDraw);
  int x0 = x0_in, y0 = y0_in, x1 = x1_in, y1 = y1_in;
  const bool steep = abs(y1 - y0) > abs(x1 - x0);
  if (steep) {
    int t = x0; x0 = y0; y0 = t;
    t = x1; x1 = y1; y1 = t;
  }
  if (x0 > x1) {
    int t = x0; x0 = x1; x1 = t;
    t = y0; y0 = y1; y1 = t;
  }
  const int dx = x1 - x0;
  const int dy = abs(y1 - y0);
  const int ystep = y0 < y1 ? 1 : -1;
  int err = dx / 2;
  for (; x0 <= x1; ++x0) {
    if (steep) {
      drawPixel(static_cast<int16_t>(y0), static_cast<int16_t>(x0), color);
    } else {
      drawPixel(static_cast<int16_t>(x0), static_cast<int16_t>(y0), color);
    }
    err -= dy;
    if (err < 0) {
      y0 += ystep;
      err += dx;
    }
  }
}

void Adafruit_GFX::drawRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color) {
  board().act(sim::cost::kDisplayDraw);
  drawFastHLine(x, y, w, color);
  drawFastHLine(x, static_cast<int16_t>(y + h - 1), w, color);
  drawFastVLine(x, y, h, color);
  drawFastVLine(static_cast<int16_t>(x + w - 1), y, h, color);
}

// Midpoint circle: the four points on the axes first, then the octants
// together. Points where octants meet are drawn twice, which shows with
// INVERSE just as on the board.
void Adafruit_GFX::drawCircle(int16_t x0_in, int16_t y0_in, int16_t r, uint16_t color) {
  board().act(sim::cost::kDisplayDraw);
  const int x0 = x0_in, y0 = y0_in;
  auto plot = [&](int x, int y) { drawPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), color); };
  int f = 1 - r;
  int ddf_x = 1;
  int ddf_y = -2 * r;
  int x = 0;
  int y = r;
  plot(x0, y0 + r);
  plot(x0, y0 - r);
  plot(x0 + r, y0);
  plot(x0 - r, y0);
  while (x < y) {
    if (f >= 0) {
      --y;
      ddf_y += 2;
      f += ddf_y;
    }
    ++x;
    ddf_x += 2;
    f += ddf_x;
    plot(x0 + x, y0 + y);
    plot(x0 - x, y0 + y);
    plot(x0 + x, y0 - y);
    plot(x0 - x, y0 - y);
    plot(x0 + y, y0 + x);
    plot(x0 - y, y0 + x);
    plot(x0 + y, y0 - x);
    plot(x0 - y, y0 - x);
  }
}

// One bit a pixel, rows padded to whole bytes, most significant bit leftmost;
// 0-bits leave the buffer alone. A row is a glyph's row, its bits from the
// row's first byte: the kit draws it its own way.
void Adafruit_GFX::drawBitmap(int16_t x, int16_t y, const uint8_t bitmap[], int16_t w, int16_t h,
                              uint16_t color) {
  board().act(sim::cost::kDisplayDraw);
  if (!bitmap) return;
  const int stride = (w + 7) / 8;
  for (int j = 0; j < h; ++j) drawGlyphBits(x, y + j, bitmap + j * stride, w, 1, color);
}

// The built-in font has its cursor at the top-left of the cell, a custom font
// on the baseline; switching moves the cursor so that text printed at the same
// place still lines up roughly.
void Adafruit_GFX::setFont(const GFXfont* f) {
  if (f && !gfxFont) cursor_y = static_cast<int16_t>(cursor_y + 6);
  if (!f && gfxFont) cursor_y = static_cast<int16_t>(cursor_y - 6);
  gfxFont = const_cast<GFXfont*>(f);
  drawFont = host::font_to_draw(f);
}

void Adafruit_GFX::drawChar(int16_t x, int16_t y, unsigned char c, uint16_t color, uint16_t bg,
                            uint8_t size_x, uint8_t size_y) {
  board().act(sim::cost::kDisplayGlyph);
  if (!gfxFont) {
    if (x >= _width || y >= _height || x + 6 * size_x - 1 < 0 || y + 8 * size_y - 1 < 0) return;
    // The kit's old table had a gap at 176; codes from there on are looked up
    // one higher unless cp437(true). Code 255 then falls off the table: blank.
    int code = c;
    if (!_cp437 && code >= 176) ++code;
    const uint8_t* glyph = code < 256 ? host::builtin_font_table()[code] : nullptr;
    // Five columns of the glyph and the spacing column, blank.
    uint8_t columns[6] = {};
    if (glyph) {
      for (int i = 0; i < 5; ++i) columns[i] = glyph[i];
    }
    drawGlyphCell(x, y, columns, size_x, size_y, color, bg);
    return;
  }

  // A custom font: rows packed one after another without padding; only the
  // glyph's own pixels are drawn, whatever the background colour.
  const GFXfont* font = drawFont;
  if (c < font->first || c > font->last) return;
  const GFXglyph& g = font->glyph[c - font->first];
  const uint8_t* bits = font->bitmap + g.bitmapOffset;
  if (size_x == 1 && size_y == 1) {
    drawGlyphBits(x + g.xOffset, y + g.yOffset, bits, g.width, g.height, color);
    return;
  }
  unsigned bit = 0;
  uint8_t byte = 0;
  for (int yy = 0; yy < g.height; ++yy) {
    for (int xx = 0; xx < g.width; ++xx, ++bit) {
      if ((bit & 7) == 0) byte = bits[bit / 8];
      if (byte & 0x80) {
        for (int dx = 0; dx < size_x; ++dx)
          for (int dy = 0; dy < size_y; ++dy)
            drawPixel(static_cast<int16_t>(x + (g.xOffset + xx) * size_x + dx),
                      static_cast<int16_t>(y + (g.yOffset + yy) * size_y + dy), color);
      }
      byte = static_cast<uint8_t>(byte << 1);
    }
  }
}

// Pixel by pixel, each coordinate cut to int16_t as the kit's calls take it.
void Adafruit_GFX::drawGlyphBits(int x, int y, const uint8_t* bits, int w, int h, uint16_t color) {
  unsigned bit = 0;
  uint8_t byte = 0;
  for (int yy = 0; yy < h; ++yy) {
    for (int xx = 0; xx < w; ++xx, ++bit) {
      if ((bit & 7) == 0) byte = bits[bit / 8];
      if (byte & 0x80) drawPixel(static_cast<int16_t>(x + xx), static_cast<int16_t>(y + yy), color);
      byte = static_cast<uint8_t>(byte << 1);
    }
  }
}

// Each column's rows of one ink as vertical lines, which set the same pixels as
// drawPixel one by one (clipped alike, each pixel once); the coordinates stay
// well inside int16_t for a cell drawChar lets through.
void Adafruit_GFX::drawGlyphCell(int16_t x, int16_t y, const uint8_t columns[6], uint8_t size_x,
                                 uint8_t size_y, uint16_t color, uint16_t bg) {
  for (int i = 0; i < 6; ++i) {
    const unsigned bits = columns[i];
    int j = 0;
    while (j < 8) {
      const bool on = (bits >> j) & 1;
      int end = j + 1;
      while (end < 8 && ((bits >> end) & 1) == on) ++end;
      if (on || bg != color) {
        const uint16_t ink = on ? color : bg;
        for (int dx = 0; dx < size_x; ++dx) {
          drawFastVLine(static_cast<int16_t>(x + i * size_x + dx), static_cast<int16_t>(y + j * size_y),
                        static_cast<int16_t>((end - j) * size_y), ink);
        }
      }
      j = end;
    }
  }
}

void Adafruit_GFX::writeChar(uint8_t c) {
  if (!gfxFont) {
    if (c == '\n') {
      cursor_x = 0;
      cursor_y = static_cast<int16_t>(cursor_y + textsize_y * 8);
    } else if (c != '\r') {
      if (wrap && (cursor_x + textsize_x * 6) > _width) {
        cursor_x = 0;
        cursor_y = static_cast<int16_t>(cursor_y + textsize_y * 8);
      }
      drawChar(cursor_x, cursor_y, c, textcolor, textbgcolor, textsize_x, textsize_y);
      cursor_x = static_cast<int16_t>(cursor_x + textsize_x * 6);
    }
    return;
  }
  const GFXfont* font = drawFont;
  if (c == '\n') {
    cursor_x = 0;
    cursor_y = static_cast<int16_t>(cursor_y + textsize_y * font->yAdvance);
    return;
  }
  if (c == '\r' || c < font->first || c > font->last) return;
  const GFXglyph& g = font->glyph[c - font->first];
  if (g.width > 0 && g.height > 0) {
    // Wrap when the glyph's ink, not its advance, would pass the right edge.
    if (wrap && cursor_x + textsize_x * (g.xOffset + g.width) > _width) {
      cursor_x = 0;
      cursor_y = static_cast<int16_t>(cursor_y + textsize_y * font->yAdvance);
    }
    drawChar(cursor_x, cursor_y, c, textcolor, textbgcolor, textsize_x, textsize_y);
  }
  cursor_x = static_cast<int16_t>(cursor_x + g.xAdvance * textsize_x);
}

// One print call arrives here with all its bytes: one text record, then the
// characters one by one.
size_t Adafruit_GFX::write(const uint8_t* buffer, size_t size) {
  sim::Board& b = board();
  if (b.trace().wants(sim::TraceKind::kText)) {  // the font's name is looked up only then
    b.trace().text(b.now(), cursor_x, cursor_y, gfxFont ? host::font_name(gfxFont) : "builtin",
                   textsize_x, buffer, size);
  }
  b.note_printed(buffer, size);
  for (size_t i = 0; i < size; ++i) writeChar(buffer[i]);
  return size;
}

size_t Adafruit_GFX::write(uint8_t c) { return write(&c, 1); }
