// Whole-board runs for tests: a scenario through skyref-sim, judged by its trace.
#pragma once
#include <string>
#include <vector>

#include "sim/trace_reader.h"

namespace test {

struct BoardRun {
  int exit_code = -1;
  std::string stderr_text;
  std::vector<sim::TraceEvent> events;

  // The events of one kind, in order.
  std::vector<sim::TraceEvent> of(const std::string& ev) const;
  // LED colours in order, e.g. {"#000000", "#ffffff", ...}.
  std::vector<std::string> led_colours() const;
  // Every text printed on the display, in order.
  std::vector<std::string> texts() const;
  // The frequency on the monitor screen each time it is drawn ("10.000.000"),
  // from board time `from` on; its unit, drawn apart at x 90, is left out.
  std::vector<sim::TraceEvent> monitor_frequency(uint64_t from = 0) const;
  // All bytes in one UART direction ("tx" or "rx"), concatenated.
  std::vector<uint8_t> uart_bytes(const std::string& dir) const;
};

// Writes `scenario` to a file and runs `skyref-sim run FILE --trace ...` with the
// extra arguments.
BoardRun run_board(const std::string& scenario, const std::vector<std::string>& extra_args = {});
// The same for a scenario file where it stands (its relative names stay right).
BoardRun run_board_file(const std::string& path, const std::vector<std::string>& extra_args = {});
// Runs skyref-sim with arbitrary arguments; returns the exit code, output in *out.
int run_sim(const std::vector<std::string>& args, std::string* out, std::string* err);

std::string temp_dir();  // one per test process, removed at exit
// A file's bytes ("" when it cannot be read).
std::string read_file(const std::string& path);
// A shell command's standard output (the live board's tests drive tmux with it).
std::string shell(const std::string& cmd);

}  // namespace test
