// What the real platform or part would refuse, and what the models do not
// cover yet, as the firmware runs: a `diag` event in the trace for each, and a
// count for the end of the run. Nothing here changes what the firmware sees.
#pragma once
#include <cstdint>
#include <string>

namespace sim {

class Board;

enum class DiagClass {
  kRejected,    // the real SDK, core or part would refuse or misbehave on this call
  kUnmodelled,  // legal on the board, but the model does not reproduce what it does
};

const char* diag_class_name(DiagClass c);
// "0x3C": a byte as the reports write it.
std::string hex_byte(uint8_t v);

class Diagnostics {
 public:
  explicit Diagnostics(Board& board) : board_(board) {}

  // `part` names who reports it ("pwm", "gpio", "adc", "si5351", "display", ...);
  // `what` says what was asked and why it cannot be.
  void rejected(const char* part, const std::string& what) { report(DiagClass::kRejected, part, what); }
  void unmodelled(const char* part, const std::string& what) { report(DiagClass::kUnmodelled, part, what); }

  long count(DiagClass c) const { return c == DiagClass::kRejected ? rejected_ : unmodelled_; }
  // The first report of a class in this power-up, "" when none ("1.234567 s pwm: ...").
  const std::string& first(DiagClass c) const {
    return c == DiagClass::kRejected ? first_rejected_ : first_unmodelled_;
  }

 private:
  void report(DiagClass c, const char* part, const std::string& what);

  Board& board_;
  long rejected_ = 0, unmodelled_ = 0;
  std::string first_rejected_, first_unmodelled_;
};

}  // namespace sim
