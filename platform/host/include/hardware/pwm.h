// The Pico SDK's PWM slice calls.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#include "hardware/gpio.h"

enum pwm_clkdiv_mode {
  PWM_DIV_FREE_RUNNING = 0,  // the counter runs on the system clock
  PWM_DIV_B_HIGH = 1,        // counts while the B pin is high
  PWM_DIV_B_RISING = 2,      // counts rising edges of the B pin
  PWM_DIV_B_FALLING = 3,     // counts falling edges of the B pin
};

enum pwm_chan { PWM_CHAN_A = 0, PWM_CHAN_B = 1 };

// (gpio >> 1) & 7 and gpio & 1 (B on the odd pins); GPIO30 and above have none.
uint pwm_gpio_to_slice_num(uint gpio);
uint pwm_gpio_to_channel(uint gpio);

void pwm_set_enabled(uint slice_num, bool enabled);
void pwm_set_clkdiv_mode(uint slice_num, enum pwm_clkdiv_mode mode);
void pwm_set_clkdiv_int_frac(uint slice_num, uint8_t integer, uint8_t fract);
void pwm_set_wrap(uint slice_num, uint16_t wrap);
void pwm_set_chan_level(uint slice_num, uint chan, uint16_t level);
