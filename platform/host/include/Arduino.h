// The subset of the Arduino core for RP2040 that skyref uses, re-created for the
// PC on top of the simulated board. Names and signatures are the board's; the
// widths of int, long and millis() are made explicit where they differ on a PC.
#pragma once
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "hardware/gpio.h"

typedef uint8_t byte;
typedef bool boolean;
typedef uint8_t pin_size_t;

typedef enum { LOW = 0, HIGH = 1 } PinStatus;
typedef enum { INPUT = 0, OUTPUT = 1, INPUT_PULLUP = 2, INPUT_PULLDOWN = 3 } PinMode;

#define DEC 10
#define HEX 16
#define OCT 8
#define BIN 2

#define A0 26
#define A1 27
#define A2 28
#define A3 29

#define PROGMEM
#define pgm_read_byte(addr) (*(const unsigned char*)(addr))
#define pgm_read_word(addr) (*(const unsigned short*)(addr))
#define pgm_read_dword(addr) (*(const unsigned long*)(addr))
#define pgm_read_ptr(addr) (*(void* const*)(addr))

void pinMode(pin_size_t pin, PinMode mode);
void digitalWrite(pin_size_t pin, PinStatus value);
inline void digitalWrite(pin_size_t pin, int value) { digitalWrite(pin, value ? HIGH : LOW); }
inline void digitalWrite(pin_size_t pin, bool value) { digitalWrite(pin, value ? HIGH : LOW); }
PinStatus digitalRead(pin_size_t pin);

// 32 bits and wrapping, as on the board.
uint32_t millis(void);
uint32_t micros(void);
void delay(unsigned long ms);
void delayMicroseconds(unsigned int us);

void analogReadResolution(int bits);
int analogRead(pin_size_t pin);
float analogReadTemp(float vref = 3.3f);

void setup(void);
void loop(void);

#include "Print.h"
#include "SerialUART.h"
#include "Stream.h"
#include "WString.h"

using namespace arduino;
