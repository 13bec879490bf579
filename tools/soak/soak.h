// The soak: days of monitor mode on the simulated board with the sky changing,
// the receiver dropping out now and then, the user editing and saving, and the
// power going off a few times, written as a scenario from a seed; and the check
// of what the board showed and of its memory over the run.
//
// Every event is one the firmware survives by design: a dropout leaves at most
// 3000 ms between two lines (more is the 200 fault), and never during a search
// (where a missing line is the 300 fault); presses are released while no line
// is on the wire, so the pass after them never starts reading at a line's very
// end; the knob turns no faster than a detent every 150 ms; edits stay within
// 8 kHz..160 MHz, so neither notice comes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board.h"
#include "sim/time.h"
#include "sim/trace_reader.h"

namespace soak {

using sim::Nanos;

struct Options {
  uint64_t seed = 1;
  Nanos length = 7 * 24 * 3600 * sim::kNsPerSecond;
  // Mean times between events of each kind (each draw is 0.3 to 1.7 times the mean).
  Nanos sats_every = 40 * 60 * sim::kNsPerSecond;     // a new satellite count
  double search_share = 0.3;                           // of those, the share that is 0..2 satellites
  Nanos search_longest = 6 * 60 * sim::kNsPerSecond;  // how long such a spell lasts at most
  Nanos dropout_every = 45 * 60 * sim::kNsPerSecond;
  Nanos tap_every = 5 * 3600 * sim::kNsPerSecond;      // a short press in monitor mode
  Nanos edit_every = 8 * 3600 * sim::kNsPerSecond;
  int power_cycles = 5;
};

// A stretch of the timeline.
struct Span {
  Nanos from, to;
};

struct Edit {
  Nanos press;     // the long press that opens the editor
  Nanos release;   // the long press that saves is let go here
  uint32_t from_hz;
  uint32_t to_hz;  // what the knob turns and cursor moves give
};

struct PowerCycle {
  Nanos off, on;
};

struct Plan {
  Options options;
  std::string scenario;  // the scenario file's text
  uint32_t initial_hz = 0;
  std::vector<Edit> edits;
  std::vector<PowerCycle> cycles;
  std::vector<Span> searches;  // 0..2 satellites, from the change to the change back
  std::vector<Span> dropouts;  // `gps silent` .. `gps resume`
  int sats_changes = 0;
  int monitor_taps = 0;
  int detents = 0;
  // Where the monitor may stand still: start-ups, searches, edits.
  std::vector<Span> quiet;
};

// Events close together, for runs of an hour or so (skyref-soak --dense):
// searches long enough for the "Not enough!" notice, an edit about every twelve
// minutes, a power cycle every half hour.
Options dense_options(uint64_t seed, Nanos length);

Plan make_plan(const Options& o);

// What the check saw.
struct Tally {
  int red_leds = 0;
  int error_screens = 0;
  int notices = 0;          // "Error > 160MHz" / "Error < 8kHz"
  int stalls = 0;           // the monitor still for too long outside a quiet span
  Nanos longest_gap = 0;    // the longest stretch without a new time outside the quiet spans
  int time_updates = 0;
  int saves_seen = 0;       // "Frequency Saved"
  int saves_right = 0;      // and CLK0 at the value set, and the monitor showing it
  int power_ups_right = 0;  // CLK0 programmed again with the saved value, green, the value shown
  int searches_seen = 0;    // the search screen drawn
  int not_enough_seen = 0;  // its "Not enough!" notice
  int stray_clk0 = 0;       // CLK0 changes outside edits and start-ups
  int diag = 0;             // calls the board would refuse or the models do not cover
};

// What the check reads of one trace event: its time, its kind and the fields
// of the kinds it checks, as sim::TraceEvent's accessors give them (a field
// that is absent or of another type reads "" or 0).
struct EventFields {
  uint64_t t = 0;  // microseconds
  std::string_view ev;
  std::string_view rgb, s, font, cls, part, what;
  double x = 0, y = 0, size = 0, hz = 0;
  bool hz_null = false;
};
EventFields fields_of(const sim::TraceEvent& e);

// Reads trace lines as sim::parse_trace_line does (the same lines refused, the
// same values out), keeping only the fields above and making no map: a week's
// trace is some three million lines. The views point into the line, or into
// the reader where a string had escapes, until the next read.
class EventReader {
 public:
  bool read(const std::string& line, EventFields* out);
  bool read(std::string_view line, EventFields* out);  // with a NUL after its end, as strtod needs

 private:
  std::string key_;
  std::string text_[7];  // decoded strings: ev, rgb, s, font, class, part, what
  std::string skipped_;  // a string of another field, when it has escapes
};

// The check, fed the trace event by event in time order (led, text, clk0,
// power and diag are enough).
class Checker {
 public:
  explicit Checker(const Plan& plan);
  void event(const sim::TraceEvent& e);
  // One line of the trace (with a NUL after it): false when it is not an event
  // (see EventReader).
  bool line(std::string_view text);
  // After the last event; returns the problems found, one a line ("" for none).
  std::string finish();
  const Tally& tally() const { return tally_; }

 private:
  struct Check {
    Nanos t;
    int kind;  // 0 save, 1 power-up
    size_t index;
  };
  void see(const EventFields& e);
  void run_checks(Nanos up_to);
  bool in(const std::vector<Span>& spans, Nanos t) const;
  void gap_to(Nanos t);

  const Plan& plan_;
  EventReader reader_;
  Tally tally_;
  std::vector<Check> checks_;
  size_t next_check_ = 0;
  std::string problems_;
  Nanos now_ = 0;
  // State from the trace.
  double clk0_hz_ = 0;
  Nanos clk0_t_ = 0;
  std::string monitor_frequency_;
  Nanos monitor_frequency_t_ = 0;
  Nanos saved_text_t_ = 0;
  Nanos green_t_ = 0;
  Nanos last_time_ = 0;
  std::vector<Span> clk0_allowed_;
  void problem(const std::string& what);
};

// The monitor screen's frequency text, worked out apart from the firmware: dots
// between groups of three from the right (the soak's check and the board tests).
std::string monitor_text(uint32_t hz);
// How far CLK0 may lie from the frequency asked for (the synthesiser's worst is
// about 13 ppb; docs/si5351.md).
double clk0_tolerance(uint32_t hz);

// One line of skyref-sim run --memory-report: a stretch of the run.
struct MemorySample {
  int power_up = 0;
  double t_s = 0;
  bool at_end = false;
  long scenario = 0;
  sim::MemoryFigures now, low, high;
};

bool read_memory_report(const std::string& path, std::vector<MemorySample>* out, std::string* err);

// Per day (or per half of a shorter run), the fewest and the most of each
// figure. The fewest is what the board holds while it idles in monitor mode,
// which every stretch passes through: memory that leaks raises it. So a later
// part whose fewest lies above the first part's is growth; the most depends on
// what happened (a search, an edit, a start) and is shown, not judged. The
// String blocks at the end of every power-up, with only the globals left, must
// be the same too.
struct MemoryVerdict {
  std::string table;   // for people, a Markdown table
  std::string growth;  // "" when nothing grew
};
MemoryVerdict judge_memory(const std::vector<MemorySample>& samples, Nanos part);

}  // namespace soak
