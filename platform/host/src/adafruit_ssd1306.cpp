// The SSD1306 kit. (First cut: the frame buffer and the probe of the panel's
// address; the panel's set-up and the push follow.)
#include <Adafruit_SSD1306.h>
#include <stdlib.h>

#include "sim/board.h"

Adafruit_SSD1306::Adafruit_SSD1306(uint8_t w, uint8_t h, TwoWire* twi, int8_t rst_pin,
                                   uint32_t clkDuring, uint32_t clkAfter)
    : Adafruit_GFX(w, h), wire(twi), rstPin(rst_pin), wireClk(clkDuring), restoreClk(clkAfter) {}

Adafruit_SSD1306::~Adafruit_SSD1306() { free(buffer); }

bool Adafruit_SSD1306::begin(uint8_t vcs, uint8_t addr, bool, bool periphBegin) {
  if (!buffer && !(buffer = static_cast<uint8_t*>(malloc(WIDTH * ((HEIGHT + 7) / 8))))) return false;
  clearDisplay();
  vccstate = vcs;
  i2caddr = addr ? addr : 0x3C;
  if (periphBegin) wire->begin();
  beginTransfer();
  wire->beginTransmission(i2caddr);
  bool present = wire->endTransmission() == 0;
  endTransfer();
  return present;
}

void Adafruit_SSD1306::beginTransfer() { wire->setClock(wireClk); }
void Adafruit_SSD1306::endTransfer() { wire->setClock(restoreClk); }

void Adafruit_SSD1306::display(void) {}
void Adafruit_SSD1306::clearDisplay(void) {
  if (buffer) memset(buffer, 0, WIDTH * ((HEIGHT + 7) / 8));
}
void Adafruit_SSD1306::invertDisplay(bool) {}
void Adafruit_SSD1306::dim(bool) {}
void Adafruit_SSD1306::ssd1306_command(uint8_t) {}
void Adafruit_SSD1306::commandList(const uint8_t*, uint8_t) {}

void Adafruit_SSD1306::drawPixel(int16_t x, int16_t y, uint16_t color) {
  if (!buffer || x < 0 || y < 0 || x >= width() || y >= height()) return;
  uint8_t& byte = buffer[x + (y / 8) * WIDTH];
  uint8_t bit = static_cast<uint8_t>(1u << (y & 7));
  switch (color) {
    case SSD1306_WHITE: byte |= bit; break;
    case SSD1306_BLACK: byte &= static_cast<uint8_t>(~bit); break;
    case SSD1306_INVERSE: byte ^= bit; break;
    default: break;
  }
}

bool Adafruit_SSD1306::getPixel(int16_t x, int16_t y) {
  if (!buffer || x < 0 || y < 0 || x >= width() || y >= height()) return false;
  return buffer[x + (y / 8) * WIDTH] & (1u << (y & 7));
}
