#include "sim/ublox_receiver.h"

#include "sim/board.h"
#include "sim/device_parsers.h"

namespace sim {

bool parse_gps_action(Action& a, std::string* err) {
  *err = expected(a, "a gps action (the receiver is not modelled yet)");
  return false;
}

}  // namespace sim
