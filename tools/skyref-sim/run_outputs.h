// What `skyref-sim run` writes besides the trace: the pictures' places, checked
// before the run, and the memory report.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "sim/board_config_file.h"

namespace skyref {

// The folder for --frames: made when missing. Frame pictures of an earlier run
// in it are the user's: the folder is refused, unless `overwrite` (--overwrite)
// lets them go, so that the numbered series is this run's alone.
// *refused tells that refusal from a folder that cannot be made or written.
bool prepare_frames_dir(const std::string& dir, bool overwrite, std::string* err, bool* refused);
// Found out before the run rather than after it; a picture already there stays
// until the new one is written.
bool check_png_writable(const std::string& path, std::string* err);

// --memory-report: a header, then each power-up's notes, one line each.
class MemoryReport {
 public:
  MemoryReport() = default;
  ~MemoryReport();
  MemoryReport(const MemoryReport&) = delete;
  MemoryReport& operator=(const MemoryReport&) = delete;

  bool open(const std::string& path, const std::string& scenario, sim::Nanos every, std::string* err);
  bool is_open() const { return f_ != nullptr; }
  void add_power_up(const std::vector<sim::MemoryNote>& notes);
  bool close(std::string* err);

 private:
  FILE* f_ = nullptr;
  std::string path_;
  int power_up_ = 0;
};

}  // namespace skyref
