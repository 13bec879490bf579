/*
 * Counts reports by class and hands each one that gets as far as report() to the trace. The first
 * of a class is kept as its time and two strings, and first() joins them only when somebody reads
 * it.
 */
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
  if (n++ == 0) {
    First& first = c == DiagClass::kRejected ? first_rejected_ : first_unmodelled_;
    first.at = board_.now();
    first.part.assign(part);
    first.what.assign(what);
    // Marks the text stale; first() then builds it once and keeps it for later calls.
    first.made = false;
  }
  board_.trace().diag(board_.now(), diag_class_name(c), part, what);
}

const std::string& Diagnostics::first(DiagClass c) const {
  const First& first = c == DiagClass::kRejected ? first_rejected_ : first_unmodelled_;
  if (!first.made) {
    char at[32];
    snprintf(at, sizeof at, "%.6f s ", static_cast<double>(first.at) / kNsPerSecond);
    first.text.assign(at);
    first.text += first.part;
    first.text += ": ";
    first.text += first.what;
    first.made = true;
  }
  return first.text;
}

Diagnostics::Diagnostics(Board& board) : board_(board), trace_(board.trace()) {}

void Diagnostics::clear() {
  rejected_ = unmodelled_ = 0;
  for (First* first : {&first_rejected_, &first_unmodelled_}) {
    first->text.clear();
    // An empty text that counts as up to date makes first() return "" until the next report.
    first->made = true;
  }
}

}  // namespace sim
