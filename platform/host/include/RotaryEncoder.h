// The encoder kit: quadrature decoding by polling tick().
#pragma once
#include <stdint.h>

class RotaryEncoder {
 public:
  enum class LatchMode { FOUR3 = 1, FOUR0 = 2, TWO03 = 3 };
  enum class Direction { NOROTATION = 0, CLOCKWISE = 1, COUNTERCLOCKWISE = -1 };

  // Makes both pins inputs with pull-up and samples them.
  RotaryEncoder(int pin1, int pin2, LatchMode mode = LatchMode::FOUR0);

  long getPosition();
  Direction getDirection();
  void setPosition(long newPosition);
  void tick(void);

 private:
  int pin1_, pin2_;
  LatchMode mode_;
  volatile int8_t oldState_;
  volatile long position_;         // internal count of valid steps
  volatile long positionExt_;      // the reported position
  volatile long positionExtPrev_;  // for getDirection
};
