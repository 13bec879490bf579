// The board behind the browser board: the same board processes as the live
// terminal board (paced against the wall clock, keys sent as scenario lines,
// a fresh process at each power-up), its trace decoded into what the pages show.
#pragma once
#include <atomic>
#include <string>

#include "tools/web/web_hub.h"

namespace web {

struct SessionOptions {
  double speed = 1;
  std::string flash, scenario;  // the scenario's path is absolute
  std::string work;             // a folder of ours for the run's own files
  std::string gfx_library;      // "" = our own fonts
  std::string fonts;            // the fonts in use, as the page names them
  std::string gps_port;         // a real receiver there, not the model ("" = the model)
};

// Runs the board until `stop` is set; 0, or 1 with the reason on stderr when the
// board could not start or stopped unexpectedly.
int run_session(const SessionOptions& o, Hub& hub, const std::atomic<bool>& stop);

}  // namespace web
