// The SSD1306 OLED kit: a 1-bit frame buffer pushed to the panel over I2C.
#pragma once
#include <stdint.h>

#include "Adafruit_GFX.h"
#include "Wire.h"

#define SSD1306_BLACK 0
#define SSD1306_WHITE 1
#define SSD1306_INVERSE 2
#define BLACK SSD1306_BLACK
#define WHITE SSD1306_WHITE
#define INVERSE SSD1306_INVERSE

#define SSD1306_EXTERNALVCC 0x01
#define SSD1306_SWITCHCAPVCC 0x02

class Adafruit_SSD1306 : public Adafruit_GFX {
 public:
  Adafruit_SSD1306(uint8_t w, uint8_t h, TwoWire* twi = &Wire, int8_t rst_pin = -1,
                   uint32_t clkDuring = 400000UL, uint32_t clkAfter = 100000UL);
  ~Adafruit_SSD1306();

  // Allocates the frame buffer, starts the bus if asked, and sends the panel's
  // set-up. Our kit also answers false when the panel does not acknowledge its
  // address, so that a missing panel is noticed on the PC. Address 0 means the
  // usual one for the height: 0x3C for 32 rows, 0x3D otherwise.
  bool begin(uint8_t switchvcc = SSD1306_SWITCHCAPVCC, uint8_t i2caddr = 0, bool reset = true,
             bool periphBegin = true);
  // Pushes the frame buffer to the panel.
  void display(void);
  void clearDisplay(void);
  void invertDisplay(bool i);
  void dim(bool dim);
  void drawPixel(int16_t x, int16_t y, uint16_t color) override;
  void drawFastHLine(int16_t x, int16_t y, int16_t w, uint16_t color) override;
  void drawFastVLine(int16_t x, int16_t y, int16_t h, uint16_t color) override;
  void fillRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color) override;
  bool getPixel(int16_t x, int16_t y);
  uint8_t* getBuffer(void) { return buffer; }
  void ssd1306_command(uint8_t c);

 protected:
  void drawGlyphBits(int x, int y, const uint8_t* bits, int w, int h, uint16_t color) override;
  void drawGlyphCell(int16_t x, int16_t y, const uint8_t columns[6], uint8_t size_x, uint8_t size_y,
                     uint16_t color, uint16_t bg) override;

 private:
  bool commandList(const uint8_t* c, uint8_t n);
  void command1(uint8_t c);
  void sendPages(int first, int last, bool whole);
  void fillArea(int left, int right, int top, int bottom, uint16_t color);
  void beginTransfer();
  void endTransfer();

  TwoWire* wire;
  uint8_t* buffer = nullptr;
  uint8_t* sent = nullptr;  // what the last push left on the panel (page push)
  bool sentValid = false;
  uint8_t i2caddr = 0x3C;
  uint8_t vccstate = SSD1306_SWITCHCAPVCC;
  int8_t rstPin;
  uint32_t wireClk, restoreClk;
};
