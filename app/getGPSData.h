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
  while (Serial1.available() != 0) Serial1.read();  // drop what is already waiting

  str = "";
  char c;
  while (Serial1.readBytes(&c, 1) == 1 && c != '\n') {
    if (str.length() < maxLine) str += c;
  }
  if (str.length() == 0 || str[0] == '\0') show::error(300, true);

  // One slot per character: slot 7 exists from eight characters on, slot 1 from two.
  unsigned n = str.length();
  satNumber = n >= 8 ? static_cast<int>(field(str, 7).toInt()) : 0;
  String slot1 = n >= 2 ? field(str, 1) : String("");
  slot1.getBytes(conTime, sizeTime);

  Time = "";
  for (int i = 0; i < 6; i++) {
    if (i == 2 || i == 4) Time += ':';
    Time += static_cast<char>(conTime[i]);
  }
}

}  // namespace getGPSData
