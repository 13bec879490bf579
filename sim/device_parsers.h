// The scenario parsers of each device, one per model file.
#pragma once
#include <string>

#include "sim/scenario.h"

namespace sim {

bool parse_power_action(Action& a, std::string* err);    // board.cpp
bool parse_button_action(Action& a, std::string* err);   // push_button.cpp
bool parse_knob_action(Action& a, std::string* err);     // rotary_encoder.cpp
bool parse_gps_action(Action& a, std::string* err);      // ublox_receiver.cpp
bool parse_uart_action(Action& a, std::string* err);     // uart.cpp
bool parse_display_action(Action& a, std::string* err);  // ssd1306_panel.cpp
bool parse_si5351_action(Action& a, std::string* err);   // si5351_model.cpp
bool parse_flash_action(Action& a, std::string* err);    // flash_chip.cpp
bool parse_osc_action(Action& a, std::string* err);      // pwm_block.cpp
bool parse_vc_action(Action& a, std::string* err);       // loop_voltage.cpp
bool parse_temp_action(Action& a, std::string* err);     // die_temperature.cpp

// "expected ..." helpers shared by the parsers.
std::string expected(const Action& a, const std::string& what);

}  // namespace sim
