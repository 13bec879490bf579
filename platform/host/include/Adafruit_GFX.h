// The drawing kit: shapes, bitmaps and text into a frame buffer.
#pragma once
#include <stdint.h>

#include "Print.h"
#include "gfxfont.h"

class Adafruit_GFX : public Print {
 public:
  Adafruit_GFX(int16_t w, int16_t h);
  virtual ~Adafruit_GFX() {}

  virtual void drawPixel(int16_t x, int16_t y, uint16_t color) = 0;
  virtual void drawFastVLine(int16_t x, int16_t y, int16_t h, uint16_t color);
  virtual void drawFastHLine(int16_t x, int16_t y, int16_t w, uint16_t color);
  virtual void fillRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color);
  virtual void fillScreen(uint16_t color);
  virtual void drawLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t color);
  virtual void drawRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color);
  void drawCircle(int16_t x0, int16_t y0, int16_t r, uint16_t color);
  void drawBitmap(int16_t x, int16_t y, const uint8_t bitmap[], int16_t w, int16_t h, uint16_t color);

  void setCursor(int16_t x, int16_t y) { cursor_x = x; cursor_y = y; }
  void setTextColor(uint16_t c) { textcolor = textbgcolor = c; }
  void setTextColor(uint16_t c, uint16_t bg) { textcolor = c; textbgcolor = bg; }
  void setTextSize(uint8_t s) { textsize_x = textsize_y = s ? s : 1; }
  void setTextWrap(bool w) { wrap = w; }
  void setFont(const GFXfont* f = NULL);
  void cp437(bool x = true) { _cp437 = x; }

  size_t write(uint8_t c) override;
  size_t write(const uint8_t* buffer, size_t size) override;
  using Print::write;

  int16_t width(void) const { return _width; }
  int16_t height(void) const { return _height; }
  int16_t getCursorX(void) const { return cursor_x; }
  int16_t getCursorY(void) const { return cursor_y; }

 protected:
  void drawChar(int16_t x, int16_t y, unsigned char c, uint16_t color, uint16_t bg, uint8_t size_x,
                uint8_t size_y);
  void writeChar(uint8_t c);  // one character at the cursor, moving it on
  // A built-in glyph's cell, its top-left at x, y: six columns (the glyph's
  // five and the spacing), each byte's eight rows (bit 0 at the top) size_x
  // pixels wide and size_y tall, the rows set in `color`, the others in `bg`
  // unless that is `color`. A kit with a frame buffer may set the same pixels
  // its own quicker way.
  virtual void drawGlyphCell(int16_t x, int16_t y, const uint8_t columns[6], uint8_t size_x, uint8_t size_y,
                             uint16_t color, uint16_t bg);
  // A custom font's glyph at size 1 (or a bitmap's row), its top-left at x, y:
  // w x h bits, rows packed one after another, the most significant bit first;
  // the set ones in `color`. A kit with a frame buffer may set the same pixels
  // its own quicker way.
  virtual void drawGlyphBits(int x, int y, const uint8_t* bits, int w, int h, uint16_t color);

  int16_t WIDTH, HEIGHT;
  int16_t _width, _height;
  int16_t cursor_x = 0, cursor_y = 0;
  uint16_t textcolor = 0xFFFF, textbgcolor = 0xFFFF;
  uint8_t textsize_x = 1, textsize_y = 1;
  bool wrap = true;
  bool _cp437 = false;
  GFXfont* gfxFont = NULL;
  const GFXfont* drawFont = NULL;  // what gfxFont is drawn with: the user's installed table may stand in
};
