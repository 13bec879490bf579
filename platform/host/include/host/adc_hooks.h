// Test hooks of our PC platform for the ADC; the firmware never uses them.
#pragma once

namespace host {

// From now on analogReadTemp() returns exactly `celsius` (still costing its
// time), a value no 12-bit reading may give, such as 30.0. Until released.
void hold_temp_reading(float celsius);
void release_temp_reading();

}  // namespace host
