/*
 * Makes a random but repeatable timeline of events, writes it as a scenario, and judges the trace
 * and memory report that come back. make_plan() places each kind of event in stretches of a shared
 * calendar and records what should be seen. Checker walks the trace in time order, keeps the
 * latest state of the display, LED and CLK0, and compares it with the plan at set moments;
 * finish() must come last. EventReader supplies the fields it needs from each line, and
 * judge_memory() compares later parts of the run with the first.
 */
#include "tools/soak/soak.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace soak {

namespace {

constexpr Nanos kMs = sim::kNsPerMs;
constexpr Nanos kS = sim::kNsPerSecond;

// The engine's output is fixed by the standard; the ranges are drawn here, so
// a seed gives the same scenario with every standard library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : g_(seed) {}
  // The top 53 bits over 2^53 give an exact double from 0 up to but not including 1, which keeps
  // between() from passing its upper end.
  double unit() { return static_cast<double>(g_() >> 11) * (1.0 / 9007199254740992.0); }
  int64_t between(int64_t lo, int64_t hi) {  // both ends included
    // For 2 to 6, a unit of 0.5 gives 2 + 2 = 4 and one of 0.99 gives 2 + 4 = 6.
    return lo + static_cast<int64_t>(unit() * static_cast<double>(hi - lo + 1));
  }
  // Evenly from 0.3 to 1.7 times the mean, so the average is the mean: one hour gives 18 to 102
  // minutes.
  Nanos around(Nanos mean) { return static_cast<Nanos>(static_cast<double>(mean) * (0.3 + 1.4 * unit())); }

 private:
  std::mt19937_64 g_;
};

// What the timeline already holds, so that events of different kinds keep apart.
class Calendar {
 public:
  // Stretches that only touch do not clash: 0 to 12 s leaves 12 s onward free.
  bool free(Nanos from, Nanos to) const {
    for (const Span& s : taken_) {
      if (from < s.to && s.from < to) return false;
    }
    return true;
  }
  void take(Nanos from, Nanos to) { taken_.push_back({from, to}); }

 private:
  std::vector<Span> taken_;
};

// Anything below a millisecond is cut off, so planned times are kept at whole milliseconds to
// match the text.
std::string at(Nanos t) { return std::to_string(t / kMs) + "ms "; }

int digits(uint32_t hz) { return static_cast<int>(std::to_string(hz).size()); }

// One knob turn in the editor, detent by detent, as the firmware takes it (the
// cursor moves onto the leading digit of a shorter number): false when a detent would leave 8 kHz..160 MHz,
// or would step the units of a frequency whose CLK0 cannot tell them apart.
bool turn(uint32_t* hz, int* cursor, bool clockwise, int detents) {
  // Works on copies: a refused turn leaves the caller's values as they were, and make_plan() can
  // try the other direction from the same place.
  uint32_t f = *hz;
  int c = *cursor;
  for (int i = 0; i < detents; ++i) {
    // The cursor counts digits from the right, so 0 steps by 1 Hz and 3 by 1000 Hz.
    const uint32_t place = static_cast<uint32_t>(std::pow(10, c));
    if (c == 0 && f >= 30000000) return false;
    if (clockwise) {
      if (f + place > 160000000) return false;
      f += place;
    } else {
      // The first test must come first: the numbers are unsigned, and a place larger than f would
      // wrap round to a huge frequency.
      if (place > f || f - place < 8000) return false;
      f -= place;
    }
    // Taking 100,000 from 150,000 leaves 50,000, five digits, so a cursor at 5 moves to 4 and the
    // next detent steps by 10,000.
    const int n = digits(f);
    if (c >= n) c = n - 1;
  }
  *hz = f;
  *cursor = c;
  return true;
}

// Strictly later: both 5.0 s and 5.2 s give 6 s.
Nanos next_second(Nanos t) { return (t / kS + 1) * kS; }

}  // namespace

std::string monitor_text(uint32_t hz) {
  std::string d = std::to_string(hz), out;
  for (size_t i = 0; i < d.size(); ++i) {
    // Dots are placed by the digits still to come, so groups count from the right: 1234567 becomes
    // "1.234.567".
    if (i > 0 && (d.size() - i) % 3 == 0) out += '.';
    out += d[i];
  }
  return out;
}

// In hertz. The floor of 0.002 holds up to about 143 kHz; above it the allowance grows to 0.14 at
// 10 MHz and 0.42 at 30 MHz, where turn() stops stepping single hertz.
double clk0_tolerance(uint32_t hz) { return std::max(0.002, 14e-9 * hz); }

// Fields not set here keep the defaults of Options.
Options dense_options(uint64_t seed, Nanos length) {
  Options o;
  o.seed = seed;
  o.length = length;
  o.sats_every = 6 * 60 * kS;
  o.search_share = 0.35;
  o.search_longest = 150 * kS;
  o.dropout_every = 5 * 60 * kS;
  o.tap_every = 10 * 60 * kS;
  o.edit_every = 12 * 60 * kS;
  // One cycle for each full half hour but at least one: two hours give four.
  o.power_cycles = static_cast<int>(std::max<Nanos>(1, length / (30 * 60 * kS)));
  return o;
}

// Everything is drawn from one generator in a fixed order, so an added or moved draw changes the
// rest of the scenario for the same seed. Kinds placed earlier have first claim on the time. In
// the loops after the power cycles, an event that finds its stretch taken is dropped, and t has
// already moved on, so each loop still ends.
Plan make_plan(const Options& o) {
  Plan p;
  p.options = o;
  Rng rng(o.seed);
  Calendar cal;
  std::vector<std::pair<Nanos, std::string>> lines;
  const Nanos end = o.length;
  cal.take(0, 12 * kS);  // the start-up and the first lines
  // Nothing is placed in the last 15 s, which leaves time for the checks that follow an event.
  cal.take(end - 15 * kS, end);
  // Quiet spans are left out of the search for stalls. Seven seconds is also when a start is
  // checked.
  p.quiet.push_back({0, 7 * kS});

  // A saved frequency to begin with: spread evenly on a log scale, four digits.
  {
    // Equal steps of the draw multiply the frequency equally, from 8 kHz to 160 MHz. A draw of 0.5
    // gives about 1,131,371 Hz; the scale is then 1000, and the result 1,131,000 Hz.
    double hz = 8000.0 * std::pow(20000.0, rng.unit());
    double scale = std::pow(10.0, std::floor(std::log10(hz)) - 3);
    p.initial_hz = static_cast<uint32_t>(std::clamp(std::round(hz / scale) * scale, 8000.0, 160e6));
  }

  for (int i = 0; i < o.power_cycles; ++i) {
    // After 100 clashes the cycle is given up, so the plan can hold fewer than were asked for; the
    // checks go by the plan's list.
    for (int attempt = 0; attempt < 100; ++attempt) {
      Nanos off = static_cast<Nanos>((0.05 + 0.9 * rng.unit()) * static_cast<double>(end)) / kMs * kMs;
      Nanos down = rng.between(500, 3000) * kMs;
      // The 15 s kept after power returns cover the seven quiet seconds and the check at their
      // end.
      if (!cal.free(off - 5 * kS, off + down + 15 * kS)) continue;
      cal.take(off - 5 * kS, off + down + 15 * kS);
      p.cycles.push_back({off, off + down});
      p.quiet.push_back({off, off + down + 7 * kS});
      lines.push_back({off, at(off) + "power cycle " + std::to_string(down / kMs) + "ms"});
      break;
    }
  }
  // Cycles were placed at random, and the checker numbers power-ups by their position in this
  // list.
  std::sort(p.cycles.begin(), p.cycles.end(), [](const PowerCycle& a, const PowerCycle& b) { return a.off < b.off; });

  // Edits, in time order so that each starts from the value the last one saved.
  uint32_t saved = p.initial_hz;
  for (Nanos t = 0;;) {
    t += rng.around(o.edit_every);
    if (t > end) break;
    // The press falls 250 to 600 ms into a second.
    const Nanos press = t / kS * kS + rng.between(250, 600) * kMs;
    // The edit's lines wait here until its end is known and its stretch proves free, so a dropped
    // edit leaves no half of itself in the scenario.
    std::vector<std::pair<Nanos, std::string>> mine;
    mine.push_back({press, at(press) + "button hold 1500ms"});
    uint32_t f = saved;
    // Each edit starts with the cursor on the units.
    int cursor = 0, turned = 0;
    // The hold of 1500 ms and 700 ms to spare.
    Nanos u = press + 2200 * kMs;
    const int ops = static_cast<int>(rng.between(2, 6));
    for (int k = 0; k < ops; ++k) {
      if (rng.unit() < 0.35) {
        // The cursor wraps after nine digits, the length of 160,000,000.
        cursor = (cursor + 1) % 9;
        mine.push_back({u, at(u) + "button tap"});
        u += 200 * kMs + rng.between(400, 800) * kMs;
        continue;
      }
      const int n = static_cast<int>(rng.between(1, 5));
      const Nanos every = rng.between(150, 300) * kMs;
      bool cw = rng.unit() < 0.5;
      // A turn that hits a limit is tried the other way; if that fails too, the step is left out
      // and no time passes for it.
      if (!turn(&f, &cursor, cw, n)) {
        cw = !cw;
        if (!turn(&f, &cursor, cw, n)) continue;
      }
      mine.push_back({u, at(u) + "knob " + (cw ? "cw " : "ccw ") + std::to_string(n) + " every " +
                             std::to_string(every / kMs) + "ms"});
      turned += n;
      // Five detents 200 ms apart take 1 s, and a pause follows before the next action.
      u += n * every + rng.between(400, 800) * kMs;
    }
    // The monitor pass after the save comes 1,050 ms after the release; it is
    // let go so that the pass falls anywhere from the line's last seven
    // characters (its CR/LF among them) to the next line: no search follows and
    // the next line's time is shown.
    const Nanos release = next_second(u + 1500 * kMs) + rng.between(21, 940) * kMs;
    // A dropped edit changes neither `saved` nor the detent count, so the next edit starts from
    // the value the board really holds.
    if (!cal.free(press - 5 * kS, release + 6 * kS)) continue;
    cal.take(press - 5 * kS, release + 6 * kS);
    // The hold starts 1500 ms before the release and so never before u: with u at 10.3 s the
    // release falls after 12 s, say at 12.5 s, and the hold begins at 11.0 s.
    mine.push_back({release - 1500 * kMs, at(release - 1500 * kMs) + "button hold 1500ms"});
    lines.insert(lines.end(), mine.begin(), mine.end());
    p.edits.push_back({press, release, saved, f});
    // The quiet span ends at the moment of the edit's second check.
    p.quiet.push_back({press, release + 2500 * kMs});
    p.detents += turned;
    saved = f;
  }

  // The sky: a new count now and then; some of them leave 0..2 satellites for a
  // spell, which is the search with its screen (and after two minutes its notice).
  for (Nanos t = 20 * kS;;) {
    t += rng.around(o.sats_every);
    t = t / kMs * kMs;
    if (t > end) break;
    if (rng.unit() < o.search_share) {
      // Whole seconds from 20 up; the inner maximum keeps the range valid when search_longest is
      // set shorter than that.
      const Nanos spell = rng.between(20, std::max<int64_t>(20, o.search_longest / kS)) * kS;
      if (!cal.free(t - 5 * kS, t + spell + 8 * kS)) continue;
      cal.take(t - 5 * kS, t + spell + 8 * kS);
      lines.push_back({t, at(t) + "gps sats " + std::to_string(rng.between(0, 2))});
      lines.push_back({t + spell, at(t + spell) + "gps sats " + std::to_string(rng.between(3, 12))});
      p.searches.push_back({t, t + spell});
      // Four seconds more than the spell, so that the monitor can come back before gaps count
      // again.
      p.quiet.push_back({t, t + spell + 4 * kS});
      p.sats_changes += 2;
    } else {
      if (!cal.free(t - 3 * kS, t + 3 * kS)) continue;
      cal.take(t - 3 * kS, t + 3 * kS);
      lines.push_back({t, at(t) + "gps sats " + std::to_string(rng.between(3, 12))});
      p.sats_changes += 1;
    }
  }

  // Dropouts: silent after a second's line is out, back before the third line
  // after it is due, so that at most 3000 ms pass from line to line.
  for (Nanos t = 0;;) {
    t += rng.around(o.dropout_every);
    if (t > end) break;
    const Nanos from = t / kS * kS + rng.between(200, 500) * kMs;
    // At the latest, silence from 10.5 s ends at 12.8 s: the lines at 11 and 12 s are lost and the
    // one at 13 s arrives, 3 s after that at 10 s and inside the 3.5 s that gap_to() allows.
    const Nanos to = from + rng.between(300, 2300) * kMs;
    if (!cal.free(from - 5 * kS, to + 5 * kS)) continue;
    cal.take(from - 5 * kS, to + 5 * kS);
    lines.push_back({from, at(from) + "gps silent"});
    lines.push_back({to, at(to) + "gps resume"});
    p.dropouts.push_back({from, to});
  }

  // Short presses in monitor mode, let go anywhere from the line's last seven
  // characters (its CR/LF among them) to the next line.
  for (Nanos t = 0;;) {
    t += rng.around(o.tap_every);
    if (t > end) break;
    // The range is that of the release; 200 ms, the length of a tap, come off to give the press.
    const Nanos from = t / kS * kS + rng.between(71, 990) * kMs - 200 * kMs;
    if (!cal.free(from - 3 * kS, from + 3 * kS)) continue;
    cal.take(from - 3 * kS, from + 3 * kS);
    lines.push_back({from, at(from) + "button tap"});
    ++p.monitor_taps;
  }

  // A stable sort keeps lines of the same moment in the order they were added, which keeps the
  // text the same for a seed.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // gap_to() walks these spans once from the front and depends on this order.
  std::sort(p.quiet.begin(), p.quiet.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  std::ostringstream s;
  char eeprom[64];
  // Lowest byte first: 10,000,000 is hex 989680 and is written as 80 96 98 00.
  snprintf(eeprom, sizeof eeprom, "eeprom %02X %02X %02X %02X", p.initial_hz & 0xFF, (p.initial_hz >> 8) & 0xFF,
           (p.initial_hz >> 16) & 0xFF, p.initial_hz >> 24);
  s << "# A soak written by skyref-soak, seed " << o.seed << ": " << end / kS << " s of monitor mode,\n"
    << "# " << p.edits.size() << " edits, " << p.cycles.size() << " power cycles, " << p.searches.size()
    << " searches, " << p.dropouts.size() << " dropouts, " << p.monitor_taps << " short presses.\n"
    << "end " << end / kMs << "ms\n"
    << eeprom << "   # " << p.initial_hz << " Hz saved\n"
    << "0s gps sats 8\n";
  for (const auto& [t, line] : lines) s << line << "\n";
  p.scenario = s.str();
  return p;
}

// --- the check

Checker::Checker(const Plan& plan) : plan_(plan) {
  // The second value is the kind: 0 is the moment a save is released, 1 is 2.5 s after it, 2 is 7
  // s after a start. For kind 2, index 0 is the first start and i + 1 the one after cycle i.
  checks_.push_back({7 * kS, 2, 0});
  clk0_allowed_.push_back({0, 7 * kS});
  for (size_t i = 0; i < plan.edits.size(); ++i) {
    checks_.push_back({plan.edits[i].release, 0, i});
    checks_.push_back({plan.edits[i].release + 2500 * kMs, 1, i});
    // The span ends at the release, so a change of CLK0 after the save counts as stray.
    clk0_allowed_.push_back({plan.edits[i].press, plan.edits[i].release});
  }
  for (size_t i = 0; i < plan.cycles.size(); ++i) {
    checks_.push_back({plan.cycles[i].on + 7 * kS, 2, i + 1});
    clk0_allowed_.push_back({plan.cycles[i].on, plan.cycles[i].on + 7 * kS});
  }
  // run_checks() moves one index forward through this list, so it must be in time order.
  std::stable_sort(checks_.begin(), checks_.end(), [](const Check& a, const Check& b) { return a.t < b.t; });
}

void Checker::problem(const std::string& what) {
  // The first few are enough to go on; a count says how many more there were.
  if (std::count(problems_.begin(), problems_.end(), '\n') < 40) {
    char t[32];
    snprintf(t, sizeof t, "%.3f s: ", now_ / 1e9);
    problems_ += t + what + "\n";
  }
}

bool Checker::in(const std::vector<Span>& spans, Nanos t) const {
  for (const Span& s : spans) {
    // Both ends belong to the span here, unlike in the Calendar.
    if (t >= s.from && t <= s.to) return true;
  }
  return false;
}

// The stretch since the last new time, less the quiet spans in it: no piece of
// it may be longer than 3.5 s (a dropout leaves 3 s between two lines).
void Checker::gap_to(Nanos t) {
  Nanos cur = last_time_;
  auto piece = [&](Nanos a, Nanos b) {
    // Pieces that are empty or run backwards arise when a quiet span covers the start or end of
    // the stretch; they count for nothing.
    if (b <= a) return;
    tally_.longest_gap = std::max(tally_.longest_gap, b - a);
    if (b - a > 3500 * kMs) {
      ++tally_.stalls;
      char what[96];
      snprintf(what, sizeof what, "the monitor stood still from %.3f s to %.3f s", a / 1e9, b / 1e9);
      problem(what);
    }
  };
  for (const Span& s : plan_.quiet) {
    // From 10 s to 20 s with quiet from 12 s to 18 s, the pieces are 10 to 12 and 18 to 20, and
    // neither is a stall although 10 s passed.
    if (s.to <= cur || s.from >= t) continue;
    piece(cur, s.from);
    cur = std::max(cur, s.to);
  }
  piece(cur, t);
  last_time_ = t;
}

// Runs the checks due up to this time, each once. see() calls it before it applies an event, so a
// check judges the state left by the events before it, not by the one that revealed that its time
// had come.
void Checker::run_checks(Nanos up_to) {
  while (next_check_ < checks_.size() && checks_[next_check_].t <= up_to) {
    const Check& c = checks_[next_check_++];
    // problem() stamps its text with now_, so it must hold the check's own time here.
    now_ = c.t;
    if (c.kind == 0) {
      const Edit& e = plan_.edits[c.index];
      // CLK0 should follow the knob during the edit, so it must have the new value before the save
      // takes effect.
      if (std::abs(clk0_hz_ - e.to_hz) > clk0_tolerance(e.to_hz)) {
        problem("edit " + std::to_string(c.index + 1) + ": CLK0 at " + std::to_string(clk0_hz_) +
                " Hz when the save was pressed, not " + std::to_string(e.to_hz));
      }
    } else if (c.kind == 1) {
      const Edit& e = plan_.edits[c.index];
      // A wrong CLK0 gets no message of its own here; it keeps the save out of the count that
      // finish() compares.
      bool ok = std::abs(clk0_hz_ - e.to_hz) <= clk0_tolerance(e.to_hz);
      // The text must come within 300 ms after the release; one left from an earlier save has an
      // older time and does not pass.
      if (saved_text_t_ < e.release || saved_text_t_ > e.release + 300 * kMs) {
        problem("edit " + std::to_string(c.index + 1) + ": no \"Frequency Saved\" after the long press");
        ok = false;
      }
      // The time shows that the monitor was drawn again after the save. The text alone could be an
      // old one when the edit ends on the frequency it began with.
      if (monitor_frequency_t_ < e.release || monitor_frequency_ != monitor_text(e.to_hz)) {
        problem("edit " + std::to_string(c.index + 1) + ": the monitor shows \"" + monitor_frequency_ +
                "\", not " + monitor_text(e.to_hz));
        ok = false;
      }
      tally_.saves_right += ok;
    } else {
      const Nanos on = c.index == 0 ? 0 : plan_.cycles[c.index - 1].on;
      uint32_t want = plan_.initial_hz;
      for (const Edit& e : plan_.edits) {
        // Edits are in time order, so the last one released before this start decides what should
        // have been saved; with none, it is the initial value.
        if (e.release < on) want = e.to_hz;
      }
      bool ok = true;
      // The time test demands a setting made since this start, not one left from before it.
      if (clk0_t_ < on || std::abs(clk0_hz_ - want) > clk0_tolerance(want)) {
        problem("power-up " + std::to_string(c.index + 1) + ": CLK0 at " + std::to_string(clk0_hz_) +
                " Hz, not the saved " + std::to_string(want));
        ok = false;
      }
      if (green_t_ < on) {
        problem("power-up " + std::to_string(c.index + 1) + ": the LED never went green");
        ok = false;
      }
      if (monitor_frequency_t_ < on || monitor_frequency_ != monitor_text(want)) {
        problem("power-up " + std::to_string(c.index + 1) + ": the monitor shows \"" + monitor_frequency_ +
                "\", not " + monitor_text(want));
        ok = false;
      }
      tally_.power_ups_right += ok;
    }
  }
}

void Checker::event(const sim::TraceEvent& e) { see(fields_of(e)); }

// An unreadable line changes no state and runs no checks; the caller decides what to do about it.
bool Checker::line(std::string_view text) {
  EventFields e;
  if (!reader_.read(text, &e)) return false;
  see(e);
  return true;
}

void Checker::see(const EventFields& e) {
  // Trace times are in microseconds, the plan's in nanoseconds.
  const Nanos t = static_cast<Nanos>(e.t) * sim::kNsPerUs;
  run_checks(t);
  now_ = t;
  if (e.ev == "led") {
    if (e.rgb == "#ff0000") {
      // Each red event is counted, but only the first is written out, so that a blinking LED does
      // not fill the list of problems.
      if (tally_.red_leds++ == 0) problem("the LED is red");
    } else if (e.rgb == "#005000") {
      green_t_ = t;
    }
  } else if (e.ev == "text") {
    const std::string_view s = e.s;
    // The time of day is known by its place and size, not its words, so each drawing of it counts
    // as the monitor moving, whatever it shows.
    if (e.x == 17 && e.y == 18 && e.size == 2) {
      gap_to(t);
      ++tally_.time_updates;
    } else if (s == "Can't access GPS") {
      if (tally_.error_screens++ == 0) problem("the error screen");
    } else if (s == "Error > 160MHz" || s == "Error < 8kHz") {
      ++tally_.notices;
      problem("the notice " + std::string(s));
    } else if (s == "Frequency Saved") {
      saved_text_t_ = t;
      ++tally_.saves_seen;
    } else if (s == "Finding") {
      ++tally_.searches_seen;
    } else if (s == "Not enough!") {
      ++tally_.not_enough_seen;
    } else if (e.y == 36 && e.font == "builtin" && e.x != 90) {
      monitor_frequency_ = s;
      monitor_frequency_t_ = t;
    }
  } else if (e.ev == "clk0") {
    // A null frequency is stored as 0, which fails the comparison with any planned value.
    clk0_hz_ = e.hz_null ? 0 : e.hz;
    clk0_t_ = t;
    if (!in(clk0_allowed_, t)) {
      if (tally_.stray_clk0++ == 0) problem("CLK0 changed outside an edit or a start");
    }
  } else if (e.ev == "power") {
    clk0_hz_ = 0;  // the output is off until the next setting
  } else if (e.ev == "diag") {
    if (tally_.diag++ == 0) {
      problem("diag: " + std::string(e.cls) + " " + std::string(e.part) + ": " + std::string(e.what));
    }
  }
}

std::string Checker::finish() {
  // The remaining checks must run before the totals are compared, since they add to them, and the
  // trace may end before the last check is due.
  run_checks(plan_.options.length);
  now_ = plan_.options.length;
  // Closes the last stretch, so a monitor that stops before the end is noticed as well.
  gap_to(plan_.options.length);
  if (tally_.saves_seen != static_cast<int>(plan_.edits.size())) {
    problem(std::to_string(tally_.saves_seen) + " saves seen, " + std::to_string(plan_.edits.size()) + " made");
  }
  if (tally_.saves_right != static_cast<int>(plan_.edits.size())) {
    problem(std::to_string(tally_.saves_right) + " of " + std::to_string(plan_.edits.size()) + " saves right");
  }
  // One more than the cycles, for the first start.
  if (tally_.power_ups_right != static_cast<int>(plan_.cycles.size()) + 1) {
    problem(std::to_string(tally_.power_ups_right) + " of " + std::to_string(plan_.cycles.size() + 1) +
            " power-ups right");
  }
  if (tally_.time_updates == 0) problem("the monitor never showed a time");
  return problems_;
}

// --- reading the trace

EventFields fields_of(const sim::TraceEvent& e) {
  // Fills the same fields as EventReader::read(), so that event() and line() judge a trace alike.
  EventFields f;
  f.t = e.t;
  f.ev = e.ev;
  f.rgb = e.str("rgb");
  f.s = e.str("s");
  f.font = e.str("font");
  f.cls = e.str("class");
  f.part = e.str("part");
  f.what = e.str("what");
  f.x = e.num("x");
  f.y = e.num("y");
  f.size = e.num("size");
  f.hz = e.num("hz");
  f.hz_null = e.is_null("hz");
  return f;
}

namespace {

// The fields the check reads; the strings first, in EventReader::text_'s order.
namespace field {
// The seven strings are 0 to 6, so `strings` is 7; t shares that number as the first field that is
// no string, and count is 12. A new string must go before `strings`, and text_ needs a place for
// it.
enum : int { ev, rgb, s, font, cls, part, what, strings, t = strings, x, y, size, hz, count };
}  // namespace field

int field_of(std::string_view k) {
  // The length rules out most keys before any text is compared. A key the check does not need
  // gives -1.
  switch (k.size()) {
    case 1: return k[0] == 't' ? field::t : k[0] == 's' ? field::s : k[0] == 'x' ? field::x : k[0] == 'y' ? field::y : -1;
    case 2: return k == "ev" ? field::ev : k == "hz" ? field::hz : -1;
    case 3: return k == "rgb" ? field::rgb : -1;
    case 4: return k == "font" ? field::font : k == "part" ? field::part : k == "what" ? field::what : k == "size" ? field::size : -1;
    case 5: return k == "class" ? field::cls : -1;
    default: return -1;
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A string as sim::parse_trace_line reads one: the line's own bytes when it
// has no escape (the trace's usual case), else decoded into *decoded.
bool read_string(std::string_view s, size_t& i, std::string_view* out, std::string* decoded) {
  // On success i stands just past the closing quote.
  if (i >= s.size() || s[i] != '"') return false;
  const size_t start = i + 1;
  const size_t end = s.find('"', start);
  if (end == std::string_view::npos) return false;  // an escaped quote cannot end it either
  // For "a\"b" the search stops at the escaped quote, but the piece before it ends in a backslash,
  // so the string goes to the decoder, which finds the true end.
  if (s.substr(start, end - start).find('\\') == std::string_view::npos) {
    *out = s.substr(start, end - start);
    i = end + 1;
    return true;
  }
  if (!sim::read_json_string(s, i, decoded)) return false;
  *out = *decoded;
  return true;
}

}  // namespace

bool EventReader::read(const std::string& line, EventFields* out) { return read(std::string_view(line), out); }

// Reads one flat object in a single pass; a nested object or array is refused. *out is written
// only after the whole line has passed, so a false return leaves it untouched.
bool EventReader::read(std::string_view line, EventFields* out) {
  enum class Type { kNull, kBool, kNumber, kString };
  struct Value {
    bool present = false;
    Type type = Type::kNull;
    double num = 0;
    std::string_view str;
  };
  // Values of unneeded keys go to `other`: they are still parsed, so a bad one makes the line
  // unreadable.
  Value v[field::count], other;
  const char* s = line.data();
  const size_t n = line.size();
  size_t i = 0;
  auto skip_space = [&] {
    while (i < n && is_space(s[i])) ++i;
  };
  skip_space();
  if (i >= n || s[i] != '{') return false;
  ++i;
  for (;;) {
    skip_space();
    if (i < n && s[i] == '}') {
      ++i;
      break;
    }
    std::string_view key;
    if (!read_string(line, i, &key, &key_)) return false;
    skip_space();
    if (i >= n || s[i] != ':') return false;
    ++i;
    skip_space();
    const int f = field_of(key);
    Value& val = f >= 0 ? v[f] : other;
    // Cleared first, so when a key comes twice the last value counts in full.
    val = Value{};
    val.present = true;
    if (i < n && s[i] == '"') {
      val.type = Type::kString;
      // Each string field decodes into its own buffer; with a shared one, a second escaped string
      // would overwrite the first while its view is still in use.
      if (!read_string(line, i, &val.str, f >= 0 && f < field::strings ? &text_[f] : &skipped_)) return false;
    } else if (s[i] == 't' && line.compare(i, 4, "true") == 0) {
      val.type = Type::kBool;
      i += 4;
    } else if (s[i] == 'f' && line.compare(i, 5, "false") == 0) {
      val.type = Type::kBool;
      i += 5;
    } else if (s[i] == 'n' && line.compare(i, 4, "null") == 0) {
      // The type is already kNull from the reset above.
      i += 4;
    } else {
      val.type = Type::kNumber;
      // Whole numbers that end there (times, places, sizes) need no strtod:
      // below 2^53 both give the same double.
      size_t j = i;
      uint64_t whole = 0;
      while (j < n && j - i < 15 && s[j] >= '0' && s[j] <= '9') whole = whole * 10 + static_cast<uint64_t>(s[j++] - '0');
      // The quick way holds only if the digits are the whole number. In 12.5 they stop at the
      // point, -3 has none at the start, and a number of 16 digits stops after 15; all three go to
      // strtod.
      if (j > i && (j == n || s[j] == ',' || s[j] == '}' || is_space(s[j]))) {
        val.num = static_cast<double>(whole);
        i = j;
      } else {
        // strtod knows nothing of the view's length, so the line needs a terminator or some other
        // byte after it that ends a number.
        char* end = nullptr;
        val.num = strtod(s + i, &end);
        if (end == s + i) return false;
        i = static_cast<size_t>(end - s);
      }
    }
    skip_space();
    if (i < n && s[i] == ',') {
      ++i;
    } else if (i >= n || s[i] != '}') {
      return false;
    }
  }
  skip_space();
  // Text after the object makes the line unreadable, as does a missing time or event name.
  if (i != n || !v[field::t].present || !v[field::ev].present) return false;
  // A field that is absent or of another type reads as empty text or 0.
  auto str = [&](int f) { return v[f].type == Type::kString ? v[f].str : std::string_view(); };
  auto num = [&](int f) { return v[f].type == Type::kNumber ? v[f].num : 0.0; };
  out->t = static_cast<uint64_t>(num(field::t));
  out->ev = str(field::ev);
  out->rgb = str(field::rgb);
  out->s = str(field::s);
  out->font = str(field::font);
  out->cls = str(field::cls);
  out->part = str(field::part);
  out->what = str(field::what);
  out->x = num(field::x);
  out->y = num(field::y);
  out->size = num(field::size);
  out->hz = num(field::hz);
  // True only for a written null; an absent hz gives 0 with this false.
  out->hz_null = v[field::hz].present && v[field::hz].type == Type::kNull;
  return true;
}

// --- the memory report

bool read_memory_report(const std::string& path, std::vector<MemorySample>* out, std::string* err) {
  std::ifstream f(path);
  if (!f) {
    *err = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(f, line)) {
    // Blank lines and comments are passed over. A report with nothing else reads well and gives no
    // samples, which judge_memory() then reports.
    if (line.empty() || line[0] == '#') continue;
    MemorySample m;
    int end = 0;
    // Three groups of five figures in the order of the columns; with the four values before them
    // they make the 19 that sscanf must return.
    sim::MemoryFigures* x[3] = {&m.now, &m.low, &m.high};
    if (sscanf(line.c_str(), "%d %lf %d %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld", &m.power_up,
               &m.t_s, &end, &m.scenario, &x[0]->strings, &x[0]->events, &x[0]->uart, &x[0]->gps_tx, &x[0]->trace,
               &x[1]->strings, &x[1]->events, &x[1]->uart, &x[1]->gps_tx, &x[1]->trace, &x[2]->strings,
               &x[2]->events, &x[2]->uart, &x[2]->gps_tx, &x[2]->trace) != 19) {
      *err = path + ": cannot read the line `" + line + "`";
      // Samples from the lines before this one stay in *out.
      return false;
    }
    m.at_end = end != 0;
    out->push_back(m);
  }
  return true;
}

// Growth is judged by the lowest figure of each part, since peaks come and go but a leak lifts the
// floor. With a low of 40 in the first part, a low of 42 in the third is reported; a higher peak
// alone is not.
MemoryVerdict judge_memory(const std::vector<MemorySample>& samples, Nanos part) {
  static const char* kNames[5] = {"String blocks", "model events", "UART bytes", "receiver bytes", "trace bytes"};
  auto figures = [](const sim::MemoryFigures& m) {
    return std::vector<long>{m.strings, m.events, m.uart, m.gps_tx, m.trace};
  };
  struct Part {
    // The extremes let the first sample replace both limits.
    std::vector<long> low = std::vector<long>(5, LONG_MAX), high = std::vector<long>(5, LONG_MIN);
    int n = 0;
  };
  std::vector<Part> parts;
  std::vector<long> at_end;
  const double part_s = static_cast<double>(part) / 1e9;
  for (const MemorySample& m : samples) {
    // These are compared exactly below.
    if (m.at_end) at_end.push_back(m.now.strings);
    // A stretch belongs to the part it ends in.
    size_t k = static_cast<size_t>(std::max(0.0, m.t_s - 1e-6) / part_s);
    // The millionth of a second taken off keeps a stretch that ends exactly at 86400 s in the
    // first day: the quotient is just under 1 and k is 0. A jump in k leaves parts with no
    // samples, shown as a dash.
    if (parts.size() <= k) parts.resize(k + 1);
    std::vector<long> low = figures(m.low), high = figures(m.high);
    for (int i = 0; i < 5; ++i) {
      parts[k].low[i] = std::min(parts[k].low[i], low[i]);
      parts[k].high[i] = std::max(parts[k].high[i], high[i]);
    }
    ++parts[k].n;
  }
  MemoryVerdict out;
  out.table = "| part | stretches |";
  for (const char* n : kNames) out.table += std::string(" ") + n + " |";
  out.table += "\n|---|---|---|---|---|---|---|\n";
  for (size_t k = 0; k < parts.size(); ++k) {
    out.table += "| " + std::to_string(k + 1) + " | " + std::to_string(parts[k].n) + " |";
    for (int i = 0; i < 5; ++i) {
      out.table += parts[k].n ? " " + std::to_string(parts[k].low[i]) + " .. " + std::to_string(parts[k].high[i]) + " |"
                              : std::string(" - |");
    }
    out.table += "\n";
  }
  // Without samples in the first part there is nothing to compare the later ones with.
  if (parts.size() < 2 || parts[0].n == 0) {
    out.growth = "too few samples to judge growth\n";
    return out;
  }
  for (size_t k = 1; k < parts.size(); ++k) {
    if (parts[k].n == 0) continue;
    for (int i = 0; i < 5; ++i) {
      if (parts[k].low[i] > parts[0].low[i]) {
        out.growth += std::string(kNames[i]) + ": at least " + std::to_string(parts[k].low[i]) + " all through part " +
                      std::to_string(k + 1) + ", down to " + std::to_string(parts[0].low[i]) + " in the first\n";
      }
    }
  }
  for (long s : at_end) {
    // Any difference counts, a fall as well as a rise, and the first one found is enough.
    if (s != at_end.front()) {
      out.growth += "String blocks at the ends of the power-ups differ: " + std::to_string(at_end.front()) +
                    " and " + std::to_string(s) + "\n";
      break;
    }
  }
  return out;
}

}  // namespace soak
