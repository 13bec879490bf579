// Pins, time and the ADC.
#include <Arduino.h>

#include <string>

#include "host/adc_hooks.h"
#include "sim/board.h"
#include "sim/costs.h"
#include "sim/hardware_map.h"

namespace {
sim::Board& board() { return sim::Board::get(); }
// Shared by analogReadResolution(), which sets it, and analogRead(). Only 1 to 16 is ever stored,
// so the shifts in analogRead() stay between 11 to the right and 4 to the left.
int g_analog_bits = 10;
bool g_temp_held = false;
float g_temp_reading = 0;

// The core refuses pins beyond the RP2040's 30 with an error message and does nothing.
[[gnu::noinline]] bool no_such_pin(sim::Board& b, const char* call, pin_size_t pin) {
  b.diag().rejected("gpio", std::string(call) + ": pin " + std::to_string(pin) + " does not exist (0 to 29)");
  return false;
}
inline bool pin_exists(sim::Board& b, const char* call, pin_size_t pin) {
  return pin < sim::pins::kPinCount || no_such_pin(b, call, pin);
}
}  // namespace

namespace host {
// Replaces only the value analogReadTemp() returns: the call still costs the same time and still
// samples the sensor. The reading stays in force until release_temp_reading().
void hold_temp_reading(float celsius) {
  g_temp_held = true;
  g_temp_reading = celsius;
}
void release_temp_reading() { g_temp_held = false; }
}  // namespace host

void pinMode(pin_size_t pin, PinMode mode) {
  sim::Board& b = board();
  // Charged before the arguments are checked, so a refused call takes as long as an accepted one.
  b.act(sim::cost::kPinMode);
  if (!pin_exists(b, "pinMode", pin)) return;
  if (mode != INPUT && mode != OUTPUT && mode != INPUT_PULLUP && mode != INPUT_PULLDOWN) {
    b.diag().rejected("gpio", "pinMode: mode " + std::to_string(static_cast<int>(mode)) + " for pin " +
                                  std::to_string(pin) + " is no pin mode");
    return;
  }
  b.gpio().set_mode(pin, mode == OUTPUT, mode == INPUT_PULLUP, mode == INPUT_PULLDOWN);
}

void digitalWrite(pin_size_t pin, PinStatus value) {
  sim::Board& b = board();
  b.act(sim::cost::kDigitalWrite);
  if (!pin_exists(b, "digitalWrite", pin)) return;
  b.gpio().write(pin, value != LOW);
}

PinStatus digitalRead(pin_size_t pin) {
  sim::Board& b = board();
  // The key carries the pin number, so a poll of one pin is not taken for a poll of another.
  b.poll(sim::poll_key::kDigitalRead | pin, sim::cost::kDigitalRead);
  if (!pin_exists(b, "digitalRead", pin)) return LOW;
  return b.gpio().read(pin) ? HIGH : LOW;
}

uint32_t millis(void) {
  sim::Board& b = board();
  b.poll(sim::poll_key::kMillis, sim::cost::kMillis);
  return b.millis();
}

uint32_t micros(void) {
  sim::Board& b = board();
  b.act(sim::cost::kMicros);  // changes every call: never part of an idle loop
  return b.micros();
}

void delay(unsigned long ms) {
  sim::Board& b = board();
  b.act(0);
  b.advance_to(b.now() + static_cast<sim::Nanos>(ms) * sim::kNsPerMs);
}

void delayMicroseconds(unsigned int us) {
  sim::Board& b = board();
  b.act(0);
  // The cast comes before the multiplication so that the product is formed in Nanos: 5,000,000 us
  // is 5,000,000,000 ns, more than 32 bits hold.
  b.advance_to(b.now() + static_cast<sim::Nanos>(us) * sim::kNsPerUs);
}

void analogReadResolution(int bits) {
  sim::Board& b = board();
  b.act(sim::cost::kAdcSetup);
  if (bits >= 1 && bits <= 16) {
    g_analog_bits = bits;
  } else if (bits < 1) {
    b.diag().rejected("adc", "analogReadResolution: " + std::to_string(bits) + " bits");
  } else {
    b.diag().unmodelled("adc", "analogReadResolution: " + std::to_string(bits) +
                                   " bits (the model shifts to 1 to 16; the resolution stays)");
  }
}

int analogRead(pin_size_t pin) {
  sim::Board& b = board();
  b.act(sim::cost::kAnalogRead);
  if (pin < 26 || pin > 29) {
    b.diag().rejected("adc", "analogRead: pin " + std::to_string(pin) + " has no ADC input (26 to 29)");
    return 0;
  }
  if (pin != sim::pins::kLoopVoltage) {
    // Unlike a pin without an ADC input, an unwired one is only reported; the call goes on and
    // converts a count of 0.
    b.diag().unmodelled("adc", "analogRead: nothing is wired to GPIO" + std::to_string(pin) +
                                   " (ADC" + std::to_string(pin - 26) + ") on this board; it reads 0");
  }
  // A count of 2048 is returned as 512 at 10 bits (shifted right by 2) and as 32768 at 16 bits
  // (shifted left by 4).
  int raw = pin == sim::pins::kLoopVoltage ? b.vc().count() : 0;
  // The 12-bit conversion, shifted to the resolution asked for.
  return g_analog_bits <= 12 ? raw >> (12 - g_analog_bits) : raw << (g_analog_bits - 12);
}

float analogReadTemp(float vref) {
  sim::Board& b = board();
  b.act(sim::cost::kTempSensorSettle);
  b.spend(sim::cost::kAnalogRead);
  int raw = b.temp().raw();
  if (g_temp_held) return g_temp_reading;
  // The sensor gives 0.706 V at 27 degrees and 1.721 mV less for each degree above, so a higher
  // count is colder. With vref 3.3 a raw count of 876 is about 0.7058 V, or 27.1 degrees.
  return 27.0f - ((raw * vref / 4096.0f) - 0.706f) / 0.001721f;
}
