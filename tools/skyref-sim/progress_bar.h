// A bar on standard error while a long run goes on (a run of the board, a sweep
// of the synthesiser's range), drawn only where that is a terminal.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace skyref {

class ProgressBar {
 public:
  ProgressBar(bool enabled, uint64_t total) : enabled_(enabled), total_(total) {}
  ~ProgressBar() { clear(); }
  // Whether show() would draw now: never in the first half second (short runs
  // stay quiet), then at most ten times a second. The caller builds its text
  // only then.
  bool due();
  // The bar for `done` of the total, then `text`.
  void show(uint64_t done, const std::string& text);
  void clear();
  uint64_t total() const { return total_; }
  double seconds() const {  // since the bar was made
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  bool enabled_;
  uint64_t total_;
  size_t drawn_ = 0;  // the width of what is on the line
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_;
};

}  // namespace skyref
