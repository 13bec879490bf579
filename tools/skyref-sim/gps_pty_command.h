// skyref-sim gps-pty: the receiver model alone on a pseudo-terminal, in real
// time, for GPS software (gpsd, gpspipe, a board with --gps-port) to talk to.
#pragma once
#include <string>
#include <vector>

namespace skyref {

int gps_pty_command(const std::vector<std::string>& args);

}  // namespace skyref
