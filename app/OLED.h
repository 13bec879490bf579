// Everything the device draws. Each function is one screen or one field of a
// screen; callers pass the values and never draw themselves.
#pragma once
#include <Arduino.h>
#include <Adafruit_GFX.h>
#include <Adafruit_SSD1306.h>
#include <Fonts/FreeSans9pt7b.h>
#include "freqToString.h"
#include "graphics.h"

// Draws into one shared frame buffer; nothing reaches the panel until display.display() sends it.
// check() must succeed before any drawing, and a screen function such as search(), main() or
// setup() must run before the fields that belong to it. Font, text size and colour persist between
// calls, so several fields draw with what an earlier function left set.
extern Adafruit_SSD1306 display;

namespace OLED {

// x of the monitor-format text by its length, so that it always ends at x 85.
inline const int32_t setFrequencyPosition[12] = {0, 80, 74, 68, 0, 56, 50, 44, 0, 32, 26, 20};

inline bool check() { return display.begin(SSD1306_SWITCHCAPVCC, 0x3C, true, true); }

// --- start-up screen
inline void start() {
  display.setFont();
  display.clearDisplay();
  display.drawBitmap(0, 0, graphics::world_image, 62, 64, 1);
  display.setTextSize(1);
  display.setCursor(63, 3);
  display.setTextColor(1);
  display.print("Setting up");
  display.drawRect(56, 49, 58, 12, 1);
  display.display();
}

// The frame's inside is x 57..112, 56 pixels, so length runs 0..7; 8 would draw past the right
// border.
inline void fill(int length) {
  display.fillRect(57, 50, 8 * length, 10, 1);
  display.display();
}

inline void thumb() {
  display.drawBitmap(83, 21, graphics::thumb_image, 16, 16, 1);
  display.display();
}

// --- satellite search screen
inline void search() {
  display.setFont();
  display.clearDisplay();
  display.drawBitmap(0, 0, graphics::satellite_image, 62, 63, 1);
  display.setCursor(63, 3);
  display.setTextColor(1);
  display.print("Finding");
  display.setCursor(63, 12);
  display.print("Satellites");
  display.display();
}

// Changes the buffer only; the next waiting() pushes it.
inline void waitingClear() { display.fillRect(61, 50, 60, 10, 0); }

// The search passes at most 123 / 2 = 61, which fills x 61..121 and ends on the frame's own right
// edge.
inline void waiting(int length) {
  display.drawRect(60, 49, 62, 12, 1);
  display.fillRect(61, 50, length, 10, 1);
  display.display();
}

// Size 2 characters are 12 pixels wide, so two digits from x 85 stay inside the cleared x 82..109.
// The size stays 2 afterwards.
inline void satNumber(int number) {
  display.fillRect(82, 24, 28, 18, 0);
  display.setTextSize(2);
  display.setCursor(85, 26);
  display.setTextColor(1);
  display.print(number);
  display.display();
}

// Wipes the count and the whole progress bar, so search() must redraw the screen before the next
// round.
inline void noGPS() {
  display.fillRect(51, 24, 77, 38, 0);
  display.setTextSize(1);
  display.setCursor(48, 29);
  display.setTextColor(1);
  display.print("Not enough!");
  display.setCursor(48, 39);
  display.print("Check antenna");
  display.setCursor(48, 50);
  display.print("and location");
  display.display();
}

// --- monitor screen
inline void main() {
  // No push here: the labels appear with the first field drawn after them.
  display.clearDisplay();
  display.setFont();
  display.setTextColor(1);
  display.setTextSize(1);
  display.setTextWrap(true);
  display.setCursor(55, 7);
  display.print("UTC");
  display.drawCircle(115, 3, 2, 1);  // degree sign
  display.setCursor(119, 2);
  display.print("C");
  display.setCursor(83, 53);
  display.print("Sats");
  display.setCursor(22, 2);
  display.print("v");
}

inline void show(int frequency, bool screenType) {
  if (!screenType) {
    String text = freqToString::convert(frequency, false);
    display.setFont();
    display.fillRect(89, 34, 19, 10, 0);  // unit field
    if (frequency != 0) {
      // Dots count in the length: 10 MHz is "10.000.000", 10 characters, drawn at x 26. Lengths 4
      // and 8 cannot occur, hence the zeros in the table, and 1 MHz already has 9.
      int L = text.length();
      display.setCursor(setFrequencyPosition[L], 36);
      display.print(text);
      display.setCursor(90, 36);
      display.print(L > 7 ? "MHz" : "kHz");
    }
    display.display();
    return;
  }
  String text = freqToString::convert(frequency, true);
  display.fillRect(5, 23, 103, 15, 0);
  display.setFont(&FreeSans9pt7b);
  display.setCursor(5, 36);  // baseline
  display.print(text);
  display.setFont();
  display.fillRect(107, 27, 128 - 107, 8, 0);  // unit field, y 27..34
  display.setCursor(108, 28);
  int n = freqToString::howLong(frequency);
  display.print(n > 6 ? "MHz" : n > 3 ? "kHz" : " Hz");
  // Leaves the large font set, so main() has to restore the small one before monitor fields are
  // drawn.
  display.setFont(&FreeSans9pt7b);
  display.display();
}

inline void time(String time) {
  display.fillRect(15, 16, 98, 19, 0);
  display.setTextSize(2);
  display.setCursor(17, 18);
  display.print(time);
  display.display();
  // The monitor branch of show() sets no size and relies on this.
  display.setTextSize(1);
}

inline void numberSats(int number) {
  display.fillRect(107, 52, 15, 9, 0);
  display.setCursor(109, 53);
  display.setTextSize(1);
  display.print(number);
  display.display();
}

inline void volts(String vs) {
  display.setTextSize(1);
  display.fillRect(2, 1, 19, 10, 0);
  display.setCursor(2, 2);
  display.print(vs);
  display.display();
}

inline void temp(String temp) {
  display.setTextSize(1);
  // Stops at x 111, just short of the degree sign, which starts at x 113.
  display.fillRect(100, 1, 12, 9, 0);
  display.setCursor(101, 2);
  display.print(temp);
  display.display();
}

inline void showLock(bool cross) {
  // The bitmap sets pixels but clears none, so an old cross would stay without this.
  display.fillRect(3, 45, 17, 64 - 45, 0);  // x 3..19, y 45 to the bottom
  display.drawBitmap(3, 45, graphics::locked_image, 13, 16, 1);
  if (cross) {
    display.drawLine(15, 45, 3, 61, 1);
    display.drawLine(3, 45, 16, 61, 1);
  }
  display.display();
}

// --- frequency-setting screen
inline void setup() {
  display.clearDisplay();
  display.setFont(&FreeSans9pt7b);
  display.setTextSize(1);
  display.setTextColor(1);
  display.display();
}

// digit must be 0..8, 0 being the units at the right. Digits are 10 pixels apart, 15 across a dot.
// The cleared strip, y 38..42, lies below the digits that show() redraws.
inline void underScore(int digit) {
  // Left edge of each digit's glyph in the setting text drawn from x 5.
  const int setX[9] = {96, 86, 76, 61, 51, 41, 26, 16, 6};
  int x = setX[digit];
  display.fillRect(5, 38, 106, 5, 0);
  display.drawLine(x, 40, x + 7, 40, 1);
  display.display();
}

// Holds the caller for 3 s, then erases only the message, leaving the digits and the large font in
// place.
inline void wrong(bool error) {
  display.setFont();
  display.setCursor(11, 10);
  display.print(error ? "Error > 160MHz" : "Error < 8kHz");
  display.display();
  display.setFont(&FreeSans9pt7b);
  delay(3000);
  display.fillRect(9, 7, 104, 12, 0);
  display.display();
}

// Leaves the message and the small font behind, so a full screen function should follow.
inline void freqSaved() {
  display.setFont();
  display.setCursor(11, 10);
  display.print("Frequency Saved");
  display.display();
  delay(1000);
}

// --- error screen
inline void error() {
  // The font is not set here: these positions suit the built-in one, whose cursor is the top left
  // of a character.
  display.clearDisplay();
  display.setTextColor(1);
  display.setTextSize(1);
  display.setCursor(5, 2);
  display.print("Error!");
  display.setCursor(5, 13);
  display.print("Can't access GPS");
  display.setCursor(5, 25);
  display.print("Serial Port.");
  display.setCursor(6, 37);
  display.print("Try power recycle.");
  display.display();
}

}  // namespace OLED
