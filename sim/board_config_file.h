// How the simulator command hands one power-up to a board process, and how that
// process says the power-up ended. Plain "key=value" lines.
#pragma once
#include <string>
#include <vector>

#include "sim/board.h"

namespace sim {

struct RunResult {
  Nanos end = 0;
  bool power_cut = false;  // a `flash cut` struck: the power failed at `end`
  int cut_line = 0;
  int next_frame = 1;  // the number the next power-up's first frame picture gets
  std::vector<Footprint> memory;  // when the board's memory was watched (BoardConfig::memory_every)
  // What the diagnostics saw in this power-up (sim/diagnostics.h): how many of
  // each class and the first of each ("" when none).
  long diag_rejected = 0, diag_unmodelled = 0;
  std::string diag_first_rejected, diag_first_unmodelled;
};

// The scenario is named by its path in the file and parsed again by the reader.
bool write_board_config(const std::string& path, const BoardConfig& cfg, std::string* err);
bool read_board_config(const std::string& path, BoardConfig* cfg, std::string* err);
bool write_run_result(const std::string& path, const RunResult& r);
bool read_run_result(const std::string& path, RunResult* r, std::string* err);

}  // namespace sim
