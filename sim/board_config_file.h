// How a runner hands one power-up to a board process, and how that process says
// the power-up ended. Plain "key=value" lines; the reader refuses what it does
// not know, so a runner and a board of different builds cannot half agree.
#pragma once
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/panel_render.h"

namespace sim {

// How the runner talks to the board process: where the trace goes, the pipes,
// the pictures it wants, the history of live lines. None of it changes what the
// board is or does.
struct RunnerLink {
  std::string trace_path;            // appended to; "" = no trace file
  int trace_fd = -1;                 // the trace goes to this pipe instead of a file
  std::string result_path;           // how the power-up ended, for the runner
  std::string png_path;              // the panel at the end of this power-up, as PNG ("" = none)
  std::string frames_dir;            // every frame of the panel as PNG ("" = none)
  int frames_first = 1;              // the number of this power-up's first frame picture
  int png_scale = 4;                 // screen pixels per panel pixel in the pictures
  PanelColour png_colour = PanelColour::kWhite;
  // The live board: paced against the wall clock, fed live scenario lines.
  double realtime_speed = 0;         // > 0: virtual seconds per wall second
  int control_fd = -1;               // live scenario lines arrive here, one a line
  std::string history_path;          // live lines applied, with their times, appended here
  int progress_fd = -1;              // the virtual time now and then, for a progress bar
  Nanos memory_every = 0;            // > 0: note the board's memory this often and at the end
  std::string vcd_path;              // the wires, appended to after the runner's header ("" = none)
  VcdWindow vcd_window;
};

struct RunResult {
  Nanos end = 0;
  bool power_cut = false;  // a `flash cut` struck: the power failed at `end`
  int cut_line = 0;
  int next_frame = 1;  // the number the next power-up's first frame picture gets
  std::vector<MemoryNote> memory;  // when the board's memory was watched (RunnerLink::memory_every)
  // What the diagnostics saw in this power-up (sim/diagnostics.h): how many of
  // each class and the first of each ("" when none).
  long diag_rejected = 0, diag_unmodelled = 0;
  std::string diag_first_rejected, diag_first_unmodelled;
  std::string error;   // why the board could not start or could not keep what it should ("" = none)
  bool error_said = false;  // the board said `error` on its standard error when it happened
};

// What a finished power-up reports of itself (the runner adds the frames and
// any error of its own).
RunResult result_of(Board& board, const RunEnded& how);

// The scenario is named by its path in the file and parsed again by the reader.
bool write_board_config(const std::string& path, const BoardConfig& cfg, const RunnerLink& link,
                        std::string* err);
bool read_board_config(const std::string& path, BoardConfig* cfg, RunnerLink* link, std::string* err);
bool write_run_result(const std::string& path, const RunResult& r);
bool read_run_result(const std::string& path, RunResult* r, std::string* err);

}  // namespace sim
