#include "sim/diagnostics.h"

#include <cstdio>

#include "sim/board.h"

namespace sim {

const char* diag_class_name(DiagClass c) { return c == DiagClass::kRejected ? "rejected" : "unmodelled"; }

std::string hex_byte(uint8_t v) {
  char buf[8];
  snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

void Diagnostics::report(DiagClass c, const char* part, const std::string& what) {
  long& n = c == DiagClass::kRejected ? rejected_ : unmodelled_;
  std::string& first = c == DiagClass::kRejected ? first_rejected_ : first_unmodelled_;
  if (n++ == 0) {
    char at[32];
    snprintf(at, sizeof at, "%.6f s ", static_cast<double>(board_.now()) / kNsPerSecond);
    // Built in place: a board used again keeps the text's room from clear().
    first.assign(at);
    first += part;
    first += ": ";
    first += what;
  }
  board_.trace().diag(board_.now(), diag_class_name(c), part, what);
}

Diagnostics::Diagnostics(Board& board) : board_(board), trace_(board.trace()) {}

void Diagnostics::clear() {
  rejected_ = unmodelled_ = 0;
  first_rejected_.clear();
  first_unmodelled_.clear();
}

}  // namespace sim
