// What the real platform or part would refuse, and what the models do not
// cover yet, as the firmware runs: a `diag` event in the trace for each, and a
// count for the end of the run. Nothing here changes what the firmware sees.
#pragma once
#include <cstdint>
#include <string>

#include "sim/trace.h"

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
  explicit Diagnostics(Board& board);

  // `part` names who reports it ("pwm", "gpio", "adc", "si5351", "display", ...);
  // `what` says what was asked and why it cannot be.
  void rejected(const char* part, const std::string& what) { report(DiagClass::kRejected, part, what); }
  void unmodelled(const char* part, const std::string& what) { report(DiagClass::kUnmodelled, part, what); }
  // The same for a text that costs something to build (a byte stream can bring
  // thousands of reports): `what()` is called only when the text is read, by
  // the first report of its class or a trace that records them; otherwise the
  // report is only counted.
  template <class Text>
  void rejected_with(const char* part, Text&& what) {
    report_with(DiagClass::kRejected, part, what);
  }
  template <class Text>
  void unmodelled_with(const char* part, Text&& what) {
    report_with(DiagClass::kUnmodelled, part, what);
  }

  long count(DiagClass c) const { return c == DiagClass::kRejected ? rejected_ : unmodelled_; }
  // The first report of a class in this power-up, "" when none ("1.234567 s pwm: ...").
  const std::string& first(DiagClass c) const;

  // As at power-up: no report yet. A board used again for another input (the
  // fuzz targets) starts its counts and first reports here.
  void clear();

 private:
  void report(DiagClass c, const char* part, const std::string& what);
  // A report of a class already reported is only counted unless the trace
  // records reports (see rejected_with). The text is made out of line, so that
  // a caller that mostly counts has nothing of it in its own frame.
  template <class Text>
  void report_with(DiagClass c, const char* part, Text& what) {
    long& n = c == DiagClass::kRejected ? rejected_ : unmodelled_;
    if (n != 0 && !trace_.wants(TraceKind::kDiag)) {
      ++n;
    } else {
      report_text(c, part, what);
    }
  }
  template <class Text>
  [[gnu::noinline]] void report_text(DiagClass c, const char* part, Text what) {
    report(c, part, what());
  }

  Board& board_;
  const Trace& trace_;  // the board's
  long rejected_ = 0, unmodelled_ = 0;
  // The first report of each class, its text put together when it is read: a
  // board used again (the fuzz targets) makes one with every input. The strings
  // keep their room from clear().
  struct First {
    Nanos at = 0;
    std::string part, what;
    mutable std::string text;
    mutable bool made = true;  // text is up to date
  };
  First first_rejected_, first_unmodelled_;
};

}  // namespace sim
