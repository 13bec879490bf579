// PWM slice 7 as a hardware divide-by-100: it counts rising edges on GPIO15 and
// puts out one square period per 100 of them on GPIO14.
#pragma once
#include <Arduino.h>
#include "hardware/pwm.h"

namespace setDivider {

inline void set(int outPin, int inPin) {
  gpio_set_function(outPin, GPIO_FUNC_PWM);
  gpio_set_function(inPin, GPIO_FUNC_PWM);
  uint slice_num = pwm_gpio_to_slice_num(outPin);
  pwm_set_enabled(slice_num, true);
  pwm_set_clkdiv_mode(slice_num, PWM_DIV_B_RISING);
  pwm_set_clkdiv_int_frac(slice_num, 10, 0);  // one count per 10 rising edges
  pwm_set_wrap(slice_num, 9);                 // 10 counts a period
  pwm_set_chan_level(slice_num, PWM_CHAN_A, 5);  // high for counts 0..4
}

}  // namespace setDivider
