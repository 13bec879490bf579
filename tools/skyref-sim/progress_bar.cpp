/*
 * Keeps one line of standard error up to date in place: a carriage return brings the cursor back,
 * and drawn_ remembers the last width so that show() can pad over it and clear() can blank it.
 */
#include "tools/skyref-sim/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace skyref {

bool ProgressBar::due() {
  if (!enabled_) return false;
  auto now = std::chrono::steady_clock::now();
  if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return false;
  last_ = now;
  return true;
}

void ProgressBar::show(uint64_t done, const std::string& text) {
  if (!enabled_) return;
  const int width = 40;
  // With 25 done of 100, 40 * 25 / 100 fills 10 cells; a total of zero gives a full bar instead of
  // a division by zero.
  const int filled = total_ ? static_cast<int>(width * std::min(done, total_) / total_) : width;
  const std::string line = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + text;
  // Padded over what a longer line before it left.
  fprintf(stderr, "\r%-*s", static_cast<int>(std::max(drawn_, line.size())), line.c_str());
  fflush(stderr);
  drawn_ = line.size();
}

void ProgressBar::clear() {
  if (drawn_) fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_), "");
  drawn_ = 0;
}

}  // namespace skyref
