// The board's wiring: which RP2040 pin goes where, and the bus addresses.
#pragma once
#include <cstdint>

namespace sim::pins {

constexpr int kUartTx = 0;        // UART0 TX to the receiver's RX
constexpr int kUartRx = 1;        // UART0 RX from the receiver's TX
constexpr int kI2cSda = 4;        // I2C0 SDA: Si5351 and the display
constexpr int kI2cScl = 5;        // I2C0 SCL
constexpr int kEncoderB = 6;      // encoder, second contact (to ground, pulled up)
constexpr int kEncoderA = 7;      // encoder, first contact
constexpr int kButton = 8;        // push button to ground
constexpr int kDividerOut = 14;   // PWM slice 7 A: GPIO15 divided by 100 (100 kHz)
constexpr int kDividerIn = 15;    // PWM slice 7 B: the 10 MHz oscillator
constexpr int kLedData = 16;      // WS2812 data
constexpr int kGpio23 = 23;       // driven high by the firmware
constexpr int kLoopVoltage = 26;  // ADC0: loop control voltage through a divider
constexpr int kPinCount = 30;

}  // namespace sim::pins

namespace sim::i2c_addr {

constexpr uint8_t kSi5351 = 0x60;
constexpr uint8_t kDisplay = 0x3C;

}  // namespace sim::i2c_addr

// Values fixed by the board's design: its parts and how they are wired.
namespace sim::board_design {

constexpr uint32_t kFlashSize = 2 * 1024 * 1024;
constexpr uint32_t kFlashSector = 4096;
constexpr uint32_t kEepromSectorOffset = kFlashSize - kFlashSector;  // 0x1FF000
constexpr uint32_t kReceiverBaud = 9600;
constexpr double kSystemClockHz = 133e6;
constexpr double kVoltsPerCount = 0.001221;    // GPIO26 divider and 3.3 V reference

}  // namespace sim::board_design
