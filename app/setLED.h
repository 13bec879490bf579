// The status LED. The kit is set for green-red-blue byte order, so the packed
// values below put the right bytes on the wire for the board's LED.
#pragma once
#include <Arduino.h>
#include <Adafruit_NeoPixel.h>

extern Adafruit_NeoPixel pixels;

namespace setLED {

inline void begin() { pixels.begin(); }

inline void clear() {
  pixels.clear();
  pixels.show();
}

inline void set(String colour) {
  if (colour == "white") {
    pixels.setPixelColor(0, 0xFFFFFF);
  } else if (colour == "red") {
    pixels.setPixelColor(0, 0x00FF00);
  } else if (colour == "green") {
    pixels.setPixelColor(0, 0x500000);
  } else if (colour == "blue") {
    pixels.setPixelColor(0, 0x0000FF);
  }
  pixels.show();  // an unknown word sends the colour already set
}

}  // namespace setLED
