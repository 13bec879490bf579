// What each platform call costs in virtual time. These are rough figures for an
// RP2040 at 133 MHz; what matters is that they are fixed and small, so that
// busy-wait loops advance the clock and timings stay exact to the millisecond.
// docs/trace.md lists them for users.
#pragma once
#include "sim/time.h"

namespace sim::cost {

constexpr Nanos kMillis = 100;
constexpr Nanos kMicros = 100;
constexpr Nanos kDigitalRead = 100;
constexpr Nanos kDigitalWrite = 100;
constexpr Nanos kPinMode = 200;
constexpr Nanos kGpioFunction = 200;
constexpr Nanos kPwmRegister = 100;
constexpr Nanos kAnalogRead = 2 * kNsPerUs;     // one conversion at 500 kS/s
constexpr Nanos kTempSensorSettle = kNsPerMs;  // the sensor is switched on and settles
constexpr Nanos kSerialAvailable = 150;
constexpr Nanos kSerialRead = 200;
constexpr Nanos kSerialWrite = 200;
constexpr Nanos kSerialBegin = 10 * kNsPerUs;
constexpr Nanos kWireCall = 100;
constexpr Nanos kAdcSetup = 100;  // a register write of the ADC (its resolution)
constexpr Nanos kWireTransactionSetup = 2 * kNsPerUs;
constexpr Nanos kEepromAccess = 100;
constexpr Nanos kLedBitTime = 1250;            // WS2812 at 800 kHz
constexpr Nanos kLedLatch = 300 * kNsPerUs;    // the LED latches after this much low time
constexpr Nanos kFlashSectorErase = 45 * kNsPerMs;  // 4 KB sector, typical for the board's QSPI part
constexpr Nanos kFlashPageProgram = 400 * kNsPerUs; // 256-byte page, typical
// The display kit's drawing into its RAM buffer (the push is bus time on top).
constexpr Nanos kDisplayDraw = 10 * kNsPerUs;   // one shape, bitmap or clear
constexpr Nanos kDisplayGlyph = 10 * kNsPerUs;  // one character drawn

}  // namespace sim::cost
