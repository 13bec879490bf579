// What every device model of the board has in common.
#pragma once
#include "sim/scenario.h"

namespace sim {

class Board;

class Device {
 public:
  explicit Device(Board& board) : board_(board) {}
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The board's supply comes up or goes away. Models come up with their power-on
  // state; what a model keeps across a power cycle (the scenario's sky, a fault
  // asked for) it keeps.
  virtual void power_on() {}
  virtual void power_off() {}
  // A scenario line for this device, at its time. Lines before the power-up that
  // a run starts from are applied too, with the board unpowered, so that physical
  // state (a knob's position, a fault) carries over.
  virtual void apply(const Action& a) = 0;

 protected:
  Board& board_;
};

}  // namespace sim
