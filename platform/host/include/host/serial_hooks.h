// Test hooks of our PC platform for Serial1; the firmware never uses them.
#pragma once

namespace host {

// Whether Serial1's receive ring was full when a byte came, since its begin().
bool serial1_overflowed();

}  // namespace host
