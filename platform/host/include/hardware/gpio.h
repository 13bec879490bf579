// The Pico SDK's pin function switch.
#pragma once
#include <stdint.h>

// Lets code pick which peripheral drives a GPIO pin, one function at a time.
typedef unsigned int uint;

// Values match the RP2040's FUNCSEL field, so they must not be renumbered.
typedef enum gpio_function {
  GPIO_FUNC_XIP = 0,
  GPIO_FUNC_SPI = 1,
  GPIO_FUNC_UART = 2,
  GPIO_FUNC_I2C = 3,
  GPIO_FUNC_PWM = 4,
  GPIO_FUNC_SIO = 5,
  GPIO_FUNC_PIO0 = 6,
  GPIO_FUNC_PIO1 = 7,
  GPIO_FUNC_GPCK = 8,
  GPIO_FUNC_USB = 9,
  GPIO_FUNC_NULL = 0x1f,
} gpio_function_t;

void gpio_set_function(uint gpio, gpio_function_t fn);
