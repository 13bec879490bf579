#include "tools/skyref-sim/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace skyref {

void ProgressBar::show(uint64_t at_ms) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - start_ < std::chrono::milliseconds(500)) return;  // short runs stay quiet
  int width = 40;
  int filled = end_ms_ ? static_cast<int>(width * std::min<uint64_t>(at_ms, end_ms_) / end_ms_) : width;
  fprintf(stderr, "\r[%s%s] %.1f s of %.1f s", std::string(filled, '#').c_str(),
          std::string(width - filled, '.').c_str(), at_ms / 1000.0, end_ms_ / 1000.0);
  fflush(stderr);
  drawn_ = true;
}

void ProgressBar::clear() {
  if (drawn_) fprintf(stderr, "\r%*s\r", 70, "");
  drawn_ = false;
}

}  // namespace skyref
