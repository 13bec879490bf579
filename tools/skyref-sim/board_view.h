// What a person watching the board would see, decoded from its trace: the LED
// and the fault its blinking names, the panel, CLK0, the divider, and what the
// receiver says in its GGA lines.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "sim/trace_reader.h"

namespace skyref {

class BoardView {
 public:
  void feed(const sim::TraceEvent& e);

  bool powered = false;
  uint64_t last_t_us = 0;

  uint32_t led_rgb = 0;
  // The fault code (100, 200, 300, 500) once the LED blinks red at its rate.
  std::optional<int> fault;

  std::array<uint8_t, 1024> panel{};
  bool panel_seen = false;
  bool panel_on = false;
  bool panel_inverted = false;

  bool clk0_seen = false;
  std::optional<double> clk0_hz;
  std::string clk0_invalid;

  double divider_in_hz = 0, divider_out_hz = 0, divider_duty = 0;

  int sats = -1;         // satellites in use in the last GGA line
  int fix_quality = -1;  // its fix field
  std::string utc;       // its time, hh:mm:ss

  // The board's health once a second of board time (the `probe` kind, when it
  // is traced): what the plots draw.
  struct Probe {
    uint64_t t_us = 0;
    // Each is none when the board cannot say (CLK0 off, the pin not yet read).
    std::optional<double> vc, temp_c, ref_ppb, clk0_ppb;
  };
  std::optional<Probe> probe;
  uint64_t frames_seen = 0;  // counts the panel's frames, so that a reader can tell a new one

 private:
  void led(uint64_t t, uint32_t rgb);
  void receive(const std::string& hex);
  void gga(const std::string& line);

  std::deque<std::pair<uint64_t, uint32_t>> led_history_;
  std::string rx_line_;
};

// CLK0 as a person reads it: "2,000,000.000 Hz", or "off" with the reason in
// plain words (and, verbose, the model's own detail).
std::string clk0_readout(const BoardView& v, bool verbose = false);
// GPIO14's divided output, or "no output".
std::string divider_readout(const BoardView& v);

// "red", "green", ... for the firmware's colours; "off"; else "#rrggbb".
std::string led_word(uint32_t rgb);
// "GPS silent (200)" and its kin.
std::string fault_name(int code);
// 26999999.924 -> "26,999,999.924 Hz".
std::string format_hz(double hz);

}  // namespace skyref
