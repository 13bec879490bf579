/*
 * Follows a two-pin rotary encoder by polling. tick() reads both pins and adds a quarter step to
 * position_ for each valid change of state; positionExt_, which getPosition() returns, takes over
 * the scaled count only in a latch state. tick() has to run often enough to see every state, since
 * a skipped one adds nothing.
 */
#include <Arduino.h>
#include <RotaryEncoder.h>

namespace {
// Indexed by old state * 4 + new state, with state = pin1 | pin2 << 1: the steps
// 3 -> 1 -> 0 -> 2 -> 3 count up, the reverse counts down, a jump over a state
// counts nothing.
const int8_t kStep[16] = {0, -1, 1, 0,   //
                          1, 0,  0, -1,  //
                          -1, 0, 0, 1,   //
                          0, 1,  -1, 0};
constexpr int8_t kLatch0 = 0;
constexpr int8_t kLatch3 = 3;
}  // namespace

RotaryEncoder::RotaryEncoder(int pin1, int pin2, LatchMode mode)
    : pin1_(pin1), pin2_(pin2), mode_(mode) {
  pinMode(static_cast<pin_size_t>(pin1_), INPUT_PULLUP);
  pinMode(static_cast<pin_size_t>(pin2_), INPUT_PULLUP);
  int sig1 = digitalRead(static_cast<pin_size_t>(pin1_));
  int sig2 = digitalRead(static_cast<pin_size_t>(pin2_));
  oldState_ = static_cast<int8_t>(sig1 | (sig2 << 1));
  position_ = 0;
  positionExt_ = 0;
  positionExtPrev_ = 0;
}

long RotaryEncoder::getPosition() { return positionExt_; }

// Compares with the position at the previous call and then moves that mark, so a second call
// without movement returns NOROTATION.
RotaryEncoder::Direction RotaryEncoder::getDirection() {
  Direction ret = Direction::NOROTATION;
  if (positionExtPrev_ > positionExt_) {
    ret = Direction::COUNTERCLOCKWISE;
  } else if (positionExtPrev_ < positionExt_) {
    ret = Direction::CLOCKWISE;
  }
  positionExtPrev_ = positionExt_;
  return ret;
}

void RotaryEncoder::setPosition(long newPosition) {
  switch (mode_) {
    case LatchMode::FOUR3:
    // Keeps the quarter steps already made within the detent: position 5 with position_ at 7 gives
    // 20 | 3 = 23, and 23 >> 2 is 5 again.
    case LatchMode::FOUR0: position_ = (newPosition << 2) | (position_ & 3); break;
    case LatchMode::TWO03: position_ = (newPosition << 1) | (position_ & 1); break;
  }
  positionExt_ = newPosition;
  positionExtPrev_ = newPosition;
}

void RotaryEncoder::tick(void) {
  int sig1 = digitalRead(static_cast<pin_size_t>(pin1_));
  int sig2 = digitalRead(static_cast<pin_size_t>(pin2_));
  int8_t state = static_cast<int8_t>(sig1 | (sig2 << 1));
  if (oldState_ == state) return;
  // From state 3 to state 1 the index is 1 | 12 = 13, which holds +1.
  position_ += kStep[state | (oldState_ << 2)];
  oldState_ = state;
  switch (mode_) {
    case LatchMode::FOUR3:
      if (state == kLatch3) positionExt_ = position_ >> 2;
      break;
    case LatchMode::FOUR0:
      if (state == kLatch0) positionExt_ = position_ >> 2;
      break;
    case LatchMode::TWO03:
      if (state == kLatch0 || state == kLatch3) positionExt_ = position_ >> 1;
      break;
  }
}
