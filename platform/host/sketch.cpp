// The sketch, compiled as one unit for the PC the way the Arduino builder does
// it for the board.
#include "app.ino"
