// What every device model of the board has in common.
#pragma once

namespace sim {

class Board;

class Device {
 public:
  // Joins the board's devices, which power up in the order they were made.
  explicit Device(Board& board);
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The board's supply comes up or goes away. Models come up with their power-on
  // state; what a model keeps across a power cycle (the scenario's sky, a fault
  // asked for) it keeps.
  virtual void power_on() {}
  virtual void power_off() {}
  // A model that takes scenario lines has `void apply(const ITS_ACTION&)`, called
  // at the line's time (scenario_devices.h). Lines before the power-up that a
  // run starts from are applied too, with the board unpowered, so that physical
  // state (a knob's position, a fault) carries over.

 protected:
  Board& board_;
};

}  // namespace sim
