// A mechanical contact between a pulled-up GPIO and ground: the switch of the
// push button, and each of the encoder's two contacts.
#pragma once
#include <cstdint>

#include "sim/time.h"

namespace sim {

class Board;

class Contact {
 public:
  Contact(Board& board, int pin) : board_(board), pin_(pin) {}

  // How long the contact chatters after each change (0: a clean contact).
  void set_bounce(Nanos b) { bounce_ = b; }
  Nanos bounce() const { return bounce_; }

  // At `t` the contact closes (or opens), then chatters for the bounce time set
  // now: four reversals, each shorter than the one before, so that it has come
  // to rest exactly `bounce` after the change. The pattern is fixed, so a run is
  // the same every time. A later change cuts the chatter of this one short.
  void change_at(Nanos t, bool closed);

  bool closed() const { return settled_closed_; }  // where it comes to rest
  bool touching() const { return closed_now_; }    // what the pin sees right now
  // The board came up: the pin sees the contact as it physically is.
  void power_on();

 private:
  void drive(bool closed);

  Board& board_;
  int pin_;
  Nanos bounce_ = 0;
  bool settled_closed_ = false;
  bool closed_now_ = false;
  uint64_t change_ = 0;  // counts changes, so that stale chatter does nothing
};

}  // namespace sim
