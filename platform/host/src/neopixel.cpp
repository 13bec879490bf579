/*
 * Keeps the pixel colours as bytes in the order the LED expects and hands them to the board's LED
 * model. Setting or clearing pixels changes only the buffer; show() sends it, and does nothing
 * before begin(). show() also spends the time the data and the latch pause take.
 */
#include <Adafruit_NeoPixel.h>
#include <Arduino.h>

#include "sim/board.h"
#include "sim/costs.h"

Adafruit_NeoPixel::Adafruit_NeoPixel(uint16_t n, int16_t pin, neoPixelType type)
    : numLEDs_(n > kMaxPixels ? kMaxPixels : n), pin_(pin) {
  // The type packs three 2-bit byte positions: NEO_GRB, 0x52, gives red 1, green 0, blue 2.
  rOffset_ = (type >> 4) & 3;
  gOffset_ = (type >> 2) & 3;
  bOffset_ = type & 3;
}

void Adafruit_NeoPixel::begin(void) {
  if (pin_ >= 0) {
    pinMode(static_cast<pin_size_t>(pin_), OUTPUT);
    digitalWrite(static_cast<pin_size_t>(pin_), LOW);
  }
  begun_ = true;
}

void Adafruit_NeoPixel::clear(void) { memset(pixels_, 0, sizeof pixels_); }

void Adafruit_NeoPixel::setPixelColor(uint16_t n, uint32_t c) {
  setPixelColor(n, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
}

void Adafruit_NeoPixel::setPixelColor(uint16_t n, uint8_t r, uint8_t g, uint8_t b) {
  if (n >= numLEDs_) return;
  uint8_t* p = &pixels_[n * 3];
  p[rOffset_] = r;
  p[gOffset_] = g;
  p[bOffset_] = b;
}

uint32_t Adafruit_NeoPixel::getPixelColor(uint16_t n) const {
  if (n >= numLEDs_) return 0;
  const uint8_t* p = &pixels_[n * 3];
  return Adafruit_NeoPixel::Color(p[rOffset_], p[gOffset_], p[bOffset_]);
}

void Adafruit_NeoPixel::show(void) {
  if (!begun_ || pin_ < 0) return;
  sim::Board& b = sim::Board::get();
  b.act(0);
  // The LED latches only after its data line has been low for a while.
  if (shown_) {
    // The 32-bit difference stays right when micros() wraps; only the rest of the pause is spent.
    sim::Nanos elapsed = static_cast<uint32_t>(b.micros() - lastShowUs_) * sim::kNsPerUs;
    if (elapsed < sim::cost::kLedLatch) b.spend(sim::cost::kLedLatch - elapsed);
  }
  b.spend(numLEDs_ * 24 * sim::cost::kLedBitTime);
  if (b.gpio().is_output(pin_)) b.led().receive(pixels_, numLEDs_ * 3);
  lastShowUs_ = b.micros();
  shown_ = true;
}
