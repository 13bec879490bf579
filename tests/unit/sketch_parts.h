// The parts of the sketch that the editor and the saved record touch, brought
// up on a fresh in-process board as setup() would, without the receiver's
// configuration and the start-up screens in between.
#pragma once
#include <gtest/gtest.h>

#include <Arduino.h>
#include <EEPROM.h>
#include <RotaryEncoder.h>
#include <Wire.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EEPROMFrequency.h"
#include "OLED.h"
#include "freqLoop.h"
#include "freqSetup.h"
#include "pressed.h"
#include "setLED.h"
#include "underScore.h"
#include "sim/board.h"
#include "sim/trace_reader.h"
#include "support/unit_board.h"

namespace test {

inline void bring_up_sketch_parts() {
  setLED::begin();
  pinMode(8, INPUT_PULLUP);
  pinMode(7, INPUT_PULLUP);
  pinMode(6, INPUT_PULLUP);
  Wire.setClock(400000);
  Wire.begin();
  OLED::check();
  EEPROM.begin(4);
  // The encoder kit is a program-wide object that outlives each test's board:
  // take its count as the one the editor has acted on.
  encoder.tick();
  freqLoop::pos = static_cast<int32_t>(encoder.getPosition());
  encoder.getDirection();
}

// The bytes of each write to the synthesiser, in order.
inline std::vector<std::vector<uint8_t>> si5351_writes(const std::vector<sim::TraceEvent>& events) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& e : events) {
    if (e.ev == "i2c" && e.str("addr") == "60" && !e.str("w").empty()) out.push_back(sim::hex_bytes(e.str("w")));
  }
  return out;
}

// How often the PLL was reset (register 177): once at the end of each new output setting.
inline int pll_resets(const std::vector<sim::TraceEvent>& events) {
  int n = 0;
  for (const auto& w : si5351_writes(events)) n += w.size() == 2 && w[0] == 177;
  return n;
}

// The setting format, worked out here on its own: nine digits, dots after the third and sixth.
inline std::string setting_text(uint32_t hz) {
  char d[16];
  snprintf(d, sizeof d, "%09u", static_cast<unsigned>(hz));
  std::string s(d);
  return s.substr(0, 3) + "." + s.substr(3, 3) + "." + s.substr(6, 3);
}

}  // namespace test
