// Reads one GGA line: the satellites in use (field 7) and the UTC time (field 1)
// as hh:mm:ss. Nothing else is checked: any line is read by field position.
#pragma once
#include <Arduino.h>
#include "show.h"

namespace getGPSData {

inline String str = "";         // the line just read
inline const char separator = ',';
inline uint8_t conTime[7] = {};  // keeps what earlier lines left behind a short time field
inline const int sizeTime = 7;
// A receiver that never sends a line feed must not fill the RAM: longer lines are
// cut here (recorded GGA lines stay under 100 characters) and the rest of the
// line up to its line feed is dropped.
inline const unsigned maxLine = 120;

// Field k of the line as the slots see it: the comma-separated fields in order,
// every slot after the last field holding the last field again. A comma hidden
// behind a NUL byte is not seen, as the String search stops there.
inline String field(const String& line, int k) {
  const char* p = line.c_str();
  unsigned n = line.length();
  unsigned start = 0;
  for (int i = 0; i < k; i++) {
    int comma = -1;
    for (unsigned j = start; j < n && p[j] != '\0'; j++) {
      if (p[j] == separator) {
        comma = static_cast<int>(j);
        break;
      }
    }
    if (comma < 0) break;  // no more fields: the last one repeats
    start = static_cast<unsigned>(comma) + 1;
  }
  unsigned end = n;
  for (unsigned j = start; j < n && p[j] != '\0'; j++) {
    if (p[j] == separator) {
      end = j;
      break;
    }
  }
  return line.substring(start, end);
}

inline void sats(int& satNumber, String& Time) {
  unsigned dropped = 0;
  while (Serial1.available() != 0) {  // drop what is already waiting
    Serial1.read();
    dropped++;
  }

  // When the drop took the start of a line and its CR (or the CR was lost while
  // the ring was full), the first byte left is that line's LF: it ends a line we
  // never had, not an empty one from the receiver, so it is passed over once and
  // the next line read. A single dropped byte followed by LF is a bare CR LF,
  // which stays an empty line.
  bool passOver = dropped >= 2;
  str = "";
  char c;
  while (Serial1.readBytes(&c, 1) == 1) {
    if (c == '\n') {
      if (passOver) {
        passOver = false;
        continue;
      }
      break;
    }
    passOver = false;
    if (str.length() < maxLine) str += c;
  }
  if (str.length() == 0 || str[0] == '\0') show::error(300, true);

  // A line of fewer than eight characters has no slot 7 (and of one character no
  // slot 1). It is the tail of a line whose start was dropped, such as its CR
  // alone after a press let go just before it: it says nothing about the sky, so
  // the count, the time text and the time buffer stay as the last line left them.
  unsigned n = str.length();
  if (n < 8) return;
  satNumber = static_cast<int>(field(str, 7).toInt());
  field(str, 1).getBytes(conTime, sizeTime);

  Time = "";
  for (int i = 0; i < 6; i++) {
    if (i == 2 || i == 4) Time += ':';
    Time += static_cast<char>(conTime[i]);
  }
}

}  // namespace getGPSData
