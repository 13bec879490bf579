// Frequency texts: the setting format (nine digits, zero-filled, "000.000.000")
// and the monitor format (dots between groups of three, no leading zeros).
#pragma once
#include <Arduino.h>
#include <stdio.h>

namespace freqToString {

inline int32_t length = 0;  // characters of the last value's decimal text
inline String done = "";    // the last text built

inline int howLong(int32_t frequency) {
  char text[12];
  length = snprintf(text, sizeof text, "%ld", static_cast<long>(frequency));
  return length;
}

inline String convert(int32_t frequency, bool screenType) {
  char digits[12];
  int n = snprintf(digits, sizeof digits, "%ld", static_cast<long>(frequency));
  length = n;
  if (n >= 1 && n <= 9) {
    char text[12];  // 11 characters and the terminator
    int k = 0;
    if (screenType) {
      char nine[9];
      for (int i = 0; i < 9 - n; i++) nine[i] = '0';
      for (int i = 0; i < n; i++) nine[9 - n + i] = digits[i];
      for (int i = 0; i < 9; i++) {
        text[k++] = nine[i];
        if (i == 2 || i == 5) text[k++] = '.';
      }
    } else {
      for (int i = 0; i < n; i++) {
        int fromRight = n - i;  // characters left including this one
        if (i > 0 && (fromRight == 3 || fromRight == 6)) text[k++] = '.';
        text[k++] = digits[i];
      }
    }
    text[k] = '\0';
    done = text;
  }
  return done;
}

}  // namespace freqToString
