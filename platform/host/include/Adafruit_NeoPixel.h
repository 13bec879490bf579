// The LED kit: WS2812-type pixels on one data pin.
#pragma once
#include <stdint.h>

typedef uint16_t neoPixelType;

// The type byte says where red, green and blue (and white) go in each pixel's
// bytes, two bits each: white 7..6, red 5..4, green 3..2, blue 1..0.
#define NEO_RGB ((0 << 6) | (0 << 4) | (1 << 2) | (2))
#define NEO_RBG ((0 << 6) | (0 << 4) | (2 << 2) | (1))
#define NEO_GRB ((1 << 6) | (1 << 4) | (0 << 2) | (2))
#define NEO_GBR ((2 << 6) | (2 << 4) | (0 << 2) | (1))
#define NEO_BRG ((1 << 6) | (1 << 4) | (2 << 2) | (0))
#define NEO_BGR ((2 << 6) | (2 << 4) | (1 << 2) | (0))
#define NEO_KHZ800 0x0000
#define NEO_KHZ400 0x0100

class Adafruit_NeoPixel {
 public:
  Adafruit_NeoPixel(uint16_t n, int16_t pin = 6, neoPixelType type = NEO_GRB + NEO_KHZ800);
  void begin(void);
  void show(void);
  void clear(void);
  void setPixelColor(uint16_t n, uint32_t c);
  void setPixelColor(uint16_t n, uint8_t r, uint8_t g, uint8_t b);
  uint32_t getPixelColor(uint16_t n) const;
  uint16_t numPixels(void) const { return numLEDs_; }
  int16_t getPin(void) const { return pin_; }
  static uint32_t Color(uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  }

 private:
  static const uint16_t kMaxPixels = 16;
  uint16_t numLEDs_;
  int16_t pin_;
  uint8_t rOffset_, gOffset_, bOffset_;
  uint8_t pixels_[kMaxPixels * 3] = {};
  bool begun_ = false;
  bool shown_ = false;
  uint32_t lastShowUs_ = 0;
};
