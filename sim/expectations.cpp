/*
 * Reads `# expect:` lines out of a scenario's text and checks each against the recorded trace.
 * parse_expectations finds the lines and parse_one turns each into an Expectation;
 * check_expectation then returns "" when it is met, or a sentence saying what happened instead.
 * The checks rebuild the state of the LED, CLK0 and the screen from trace events through a Window
 * that ends at the moment asked about. They stop at the first event past that moment, so the trace
 * must be in time order.
 */
#include "sim/expectations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/scenario.h"

namespace sim {

namespace {

// Nine characters long, a length that parse_expectations uses as a plain number when it compares
// and cuts.
constexpr const char* kTag = "# expect:";
constexpr const char* kKinds =
    "`fault CODE`, `fault none`, `text \"TEXT\"`, `no text \"TEXT\"`, `clk0 HZ`, `clk0 off`, "
    "`red for DURATION`, `led COLOUR` or `power-ups N`, then optionally `at TIME` or `by TIME`";

std::string time_text(uint64_t us) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.3f s", us / 1e6);
  return buf;
}

std::string hz_text(double hz) {
  char buf[48];
  snprintf(buf, sizeof buf, "%.3f Hz", hz);
  return buf;
}

// The LED's colours by name, as the firmware sets them and scenarios name them.
const struct {
  const char* name;
  // Matched exactly both ways: 0x005000 is green here, while 0x00FF00 has no name and is written
  // #00ff00.
  uint32_t rgb;
} kColourNames[] = {{"green", 0x005000}, {"red", 0xFF0000}, {"blue", 0x0000FF}, {"white", 0xFFFFFF}, {"off", 0}};

bool parse_colour(const std::string& w, uint32_t* rgb) {
  for (const auto& n : kColourNames) {
    if (w == n.name) {
      *rgb = n.rgb;
      return true;
    }
  }
  // Anything that is not a name must be # and six more characters, so a short form such as #f00 is
  // refused.
  if (w.size() != 7 || w[0] != '#') return false;
  char* end = nullptr;
  unsigned long v = strtoul(w.c_str() + 1, &end, 16);
  if (*end) return false;
  *rgb = static_cast<uint32_t>(v);
  return true;
}

uint32_t rgb_of(const TraceEvent& e) {
  const std::string& s = e.str("rgb");
  // A text of any other length counts as 0, the same as a dark LED.
  return s.size() == 7 ? static_cast<uint32_t>(strtoul(s.c_str() + 1, nullptr, 16)) : 0;
}

// Takes a double-quoted text off the front of `rest` (escapes as in scenarios).
bool take_quoted(std::string* rest, std::string* text, std::string* err) {
  if (rest->empty() || (*rest)[0] != '"') {
    *err = "a text in double quotes";
    return false;
  }
  // Starts after the opening quote, and a backslash takes the next character with it, so an
  // escaped quote does not end the text. In "a\"b" the index goes 1, 2, 4, 5 and stops at the last
  // quote.
  size_t i = 1;
  while (i < rest->size() && (*rest)[i] != '"') i += (*rest)[i] == '\\' ? 2 : 1;
  // A backslash at the very end steps past the size, hence >= and not ==.
  if (i >= rest->size()) {
    *err = "a closing double quote";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!parse_text_bytes(rest->substr(0, i + 1), &bytes, err)) return false;
  text->assign(bytes.begin(), bytes.end());
  // Only the quoted part goes; an `at` or `by` after it is left for the caller to read.
  rest->erase(0, i + 1);
  return true;
}

// On failure `err` holds only what was expected, as a phrase that parse_expectations puts after
// the word "expected".
bool parse_one(const std::string& body, Expectation* e, std::string* err) {
  std::string rest = body;
  // Takes the next blank-separated word off `rest`, or gives "" when nothing is left, which is how
  // the end of the line is noticed below.
  auto word = [&rest]() {
    size_t a = rest.find_first_not_of(" \t");
    if (a == std::string::npos) {
      rest.clear();
      return std::string();
    }
    size_t b = rest.find_first_of(" \t", a);
    std::string w = rest.substr(a, b == std::string::npos ? std::string::npos : b - a);
    rest = b == std::string::npos ? std::string() : rest.substr(b);
    return w;
  };
  auto quoted = [&]() {
    size_t a = rest.find_first_not_of(" \t");
    rest = a == std::string::npos ? std::string() : rest.substr(a);
    return take_quoted(&rest, &e->text, err);
  };
  std::string kind = word();
  std::string what;
  if (kind == "fault") {
    e->kind = Expectation::Kind::kFault;
    std::string w = word();
    int64_t n = 0;
    if (w == "none") {
      e->number = 0;
    } else if (parse_int(w, &n) && n > 0) {
      e->number = static_cast<long>(n);
    } else {
      *err = "`fault CODE` (the LED's half-period in ms: 100, 200, 300 or 500) or `fault none`";
      return false;
    }
  } else if (kind == "text") {
    e->kind = Expectation::Kind::kText;
    if (!quoted()) return false;
  } else if (kind == "no") {
    e->kind = Expectation::Kind::kNoText;
    if (word() != "text") {
      *err = "`no text \"TEXT\"`";
      return false;
    }
    if (!quoted()) return false;
  } else if (kind == "clk0") {
    e->kind = Expectation::Kind::kClk0;
    std::string w = word();
    char* end = nullptr;
    double hz = strtod(w.c_str(), &end);
    if (w == "off") {
      // Has to be asked before the number is judged, since "off" is no number to strtod.
      e->clk0_off = true;
    } else if (!w.empty() && *end == '\0' && hz > 0 && std::isfinite(hz)) {
      e->hz = hz;
    } else {
      *err = "`clk0 HZ` (such as 10000000 or 8005.5) or `clk0 off`";
      return false;
    }
  } else if (kind == "red") {
    e->kind = Expectation::Kind::kRedFor;
    Nanos d = 0;
    if (word() != "for" || !parse_duration(word(), &d) || d == 0) {
      *err = "`red for DURATION` (how long the LED holds red before it turns green, such as 3000ms)";
      return false;
    }
    // Kept in whole milliseconds, the unit in which check_expectation measures a hold.
    e->number = static_cast<long>(d / kNsPerMs);
  } else if (kind == "led") {
    e->kind = Expectation::Kind::kLed;
    if (!parse_colour(word(), &e->rgb)) {
      *err = "`led COLOUR` (green, red, blue, white, off or #rrggbb)";
      return false;
    }
  } else if (kind == "power-ups") {
    e->kind = Expectation::Kind::kPowerUps;
    int64_t n = 0;
    if (!parse_int(word(), &n) || n < 0) {
      *err = "`power-ups N` (how many times the board powered up)";
      return false;
    }
    e->number = static_cast<long>(n);
  } else {
    *err = std::string("one of ") + kKinds;
    return false;
  }
  std::string when = word();
  // Without a time the expectation keeps the `when` it was made with.
  if (when.empty()) return true;
  Nanos t = 0;
  std::string time = word();
  // The last test reads one word more, so anything after the time is refused.
  if ((when != "at" && when != "by") || !parse_duration(time, &t) || !word().empty()) {
    *err = "the end of the line, or `at TIME` or `by TIME` (such as `at 20s` or `by 1.5s`) after `" + kind + " ...`";
    return false;
  }
  e->when = when == "at" ? Expectation::When::kAt : Expectation::When::kBy;
  // Trace times are in microseconds, so the nanoseconds are divided down to match.
  e->t_us = static_cast<uint64_t>(t / kNsPerUs);
  return true;
}

// The trace up to a moment: events at or before `t_us`.
struct Window {
  // Held by reference: a Window must not outlive the trace it looks at.
  const std::vector<TraceEvent>& trace;
  uint64_t end;  // the moment looked at (the last event's time for the whole run)
  // The events of a kind at or before `end`, from the last power-up at or before it.
  std::vector<const TraceEvent*> since_power_on(const std::string& ev) const {
    std::vector<const TraceEvent*> out;
    for (const TraceEvent& e : trace) {
      if (e.t > end) break;
      // Power going off clears the list just as power coming on does, so nothing from before a cut
      // shows through. The event itself is added after the clearing.
      if (e.ev == "power") out.clear();
      if (e.ev == ev) out.push_back(&e);
    }
    return out;
  }
  bool powered() const {
    bool on = false;
    for (const TraceEvent& e : trace) {
      if (e.t > end) break;
      if (e.ev == "power") on = e.flag("on");
    }
    return on;
  }
};

// The half-period in ms of the red blinking the LED is in at the window's end,
// or 0. Six alternating red/off changes, evenly spaced, make a blink.
long blink_ms(const Window& w, bool still_at_end) {
  auto led = w.since_power_on("led");
  // Fewer than six changes since the power event are never called a blink, so a few quick colour
  // changes at start-up do not pass for a fault.
  if (led.size() < 6) return 0;
  size_t n = led.size();
  // The newest gap is the measure, and the earlier gaps looked at may differ from it by at most
  // 1000 us.
  uint64_t gap = led[n - 1]->t - led[n - 2]->t;
  for (size_t i = n - 5; i + 1 < n; ++i) {
    uint32_t a = rgb_of(*led[i]), b = rgb_of(*led[i + 1]);
    bool alternate = (a == 0xFF0000 && b == 0) || (a == 0 && b == 0xFF0000);
    if (!alternate) return 0;
    if (std::llabs(static_cast<long long>(led[i + 1]->t - led[i]->t) - static_cast<long long>(gap)) > 1000) return 0;
  }
  // The next change is overdue once the gap and 5 ms have passed: a 200 ms blink must have changed
  // within the last 205 ms.
  if (still_at_end && w.end > led[n - 1]->t + gap + 5000) return 0;  // it has stopped
  // Rounds to the nearest millisecond, so a gap of 199,700 us gives 200 and compares equal to the
  // code in the scenario.
  return static_cast<long>((gap + 500) / 1000);
}

struct Clk0State {
  bool on = false;
  double hz = 0;
  std::string why;  // when off
};

Clk0State clk0_at(const Window& w) {
  Clk0State s;
  s.why = "not programmed yet";
  // Asked first, so that a board without power is reported as such and not as one that was never
  // programmed.
  if (!w.powered()) {
    s.why = "the power is off";
    return s;
  }
  auto clk = w.since_power_on("clk0");
  if (clk.empty()) return s;
  const TraceEvent& e = *clk.back();
  // A null `hz` marks CLK0 as silent, and `invalid` then carries the reason.
  if (e.is_null("hz")) {
    s.why = e.str("invalid");
  } else {
    s.on = true;
    s.hz = e.num("hz");
  }
  return s;
}

std::string describe(const Clk0State& s) { return s.on ? hz_text(s.hz) : "off (" + s.why + ")"; }

// Red holds: red, then green; each with its start and end in microseconds.
struct Hold {
  uint64_t from, to;
};
std::vector<Hold> red_holds(const std::vector<TraceEvent>& trace) {
  std::vector<Hold> out;
  const TraceEvent* prev = nullptr;
  for (const TraceEvent& e : trace) {
    // Forgets the last colour, so that a hold never spans a power cycle.
    if (e.ev == "power") prev = nullptr;
    if (e.ev != "led") continue;
    // Green must be the very next LED event: red, off, green is no hold, which keeps a red blink
    // out of the list.
    if (prev && rgb_of(*prev) == 0xFF0000 && rgb_of(e) == 0x005000) out.push_back({prev->t, e.t});
    prev = &e;
  }
  return out;
}

// The texts on the screen at the window's end, as far as the trace tells: the
// last print at each place since the power came on.
std::vector<std::string> texts_standing(const Window& w) {
  std::vector<std::pair<std::string, std::string>> places;  // place, text
  for (const TraceEvent* e : w.since_power_on("text")) {
    // A place is x, y and font together. A later print with all three equal replaces the text; one
    // in another font at the same point stands beside it.
    std::string place = std::to_string(static_cast<long>(e->num("x"))) + "," +
                        std::to_string(static_cast<long>(e->num("y"))) + "," + e->str("font");
    auto it = std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == place; });
    if (it == places.end()) {
      places.emplace_back(place, e->str("s"));
    } else {
      it->second = e->str("s");
    }
  }
  std::vector<std::string> out;
  if (!w.powered()) return out;
  for (auto& p : places) out.push_back(p.second);
  return out;
}

}  // namespace

// The way back from parse_colour: a colour without a name comes out as #rrggbb, which that
// function reads again.
std::string led_colour_name(uint32_t rgb) {
  for (const auto& n : kColourNames) {
    if (rgb == n.rgb) return n.name;
  }
  char buf[16];
  snprintf(buf, sizeof buf, "#%06x", rgb);
  return buf;
}

// Stops at the first bad line with its path and number; expectations read before it are already in
// `out`.
bool parse_expectations(const std::string& text, const std::string& path, std::vector<Expectation>* out,
                        std::string* err) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (n == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 byte-order mark
    // Files with CRLF endings leave a carriage return here, which would otherwise stick to the
    // last word, as in "20s\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t a = line.find_first_not_of(" \t");
    // The tag counts only at the start of a line, after blanks; other lines are passed over
    // without an error.
    if (a == std::string::npos || line.compare(a, 9, kTag) != 0) continue;
    Expectation e;
    e.line = n;
    e.written = line.substr(a + 9);
    // With only blanks after the tag the search gives npos, and the minimum turns that into
    // erasing all of it; parse_one then refuses the empty text.
    e.written.erase(0, std::min(e.written.size(), e.written.find_first_not_of(" \t")));
    std::string why;
    if (!parse_one(e.written, &e, &why)) {
      *err = path + ":" + std::to_string(n) + ": `# expect: " + e.written + "`: expected " + why;
      return false;
    }
    out->push_back(std::move(e));
  }
  return true;
}

std::string check_expectation(const Expectation& e, const std::vector<TraceEvent>& trace) {
  const uint64_t last = trace.empty() ? 0 : trace.back().t;
  const bool whole = e.when == Expectation::When::kWholeRun;
  const bool by = e.when == Expectation::When::kBy;
  // A time past the last event is used as it is, so the state then is the one the last events left
  // behind.
  const uint64_t end = whole ? last : e.t_us;
  const std::string moment = whole ? "at the end" : (by ? "by " : "at ") + time_text(e.t_us);
  Window at_end{trace, end};

  switch (e.kind) {
    case Expectation::Kind::kFault: {
      if (by) {
        // Blinking at some moment by then: after any LED change up to it.
        for (const TraceEvent& ev : trace) {
          if (ev.t > end) break;
          if (ev.ev != "led") continue;
          // Each LED change serves as the end of its own window, so a blink that stopped again
          // before the deadline still counts. Nothing can be overdue at the change itself, hence
          // false.
          long b = blink_ms(Window{trace, ev.t}, false);
          if ((e.number == 0 && b == 0) || (e.number != 0 && b == e.number)) return "";
        }
        return e.number ? "the LED did not blink fault " + std::to_string(e.number) + " " + moment
                        : "the LED blinked a fault all along";
      }
      // For the whole run the LED need not be blinking still at the last event: a blink counts if
      // no other LED change came after it. With `at` it must still be going on.
      long b = blink_ms(at_end, !whole);
      if (b == e.number) return "";
      if (b == 0) {
        auto led = at_end.since_power_on("led");
        return "the LED blinked no fault " + moment + " (it was " +
               (led.empty() ? std::string("off") : led_colour_name(rgb_of(*led.back()))) + ")";
      }
      return "the LED blinked fault " + std::to_string(b) + " " + moment;
    }
    case Expectation::Kind::kText:
    case Expectation::Kind::kNoText: {
      const bool want = e.kind == Expectation::Kind::kText;
      bool seen = false;
      uint64_t first = 0;
      // `at` asks what stands on the screen at that moment. The other two ask whether the text was
      // printed at any time up to `end`, over all power-ups.
      if (e.when == Expectation::When::kAt) {
        auto standing = texts_standing(at_end);
        seen = std::find(standing.begin(), standing.end(), e.text) != standing.end();
      } else {
        for (const TraceEvent& ev : trace) {
          if (ev.t > end) break;
          if (ev.ev == "text" && ev.str("s") == e.text) {
            seen = true;
            first = ev.t;
            break;
          }
        }
      }
      if (seen == want) return "";
      if (!want) {
        return e.when == Expectation::When::kAt ? "it was on the screen " + moment
                                                : "it was printed at " + time_text(first);
      }
      if (e.when == Expectation::When::kAt) return "it was not on the screen " + moment;
      // The text was not printed by `end`, so a match found here lies after it; this tells a late
      // text from one that never came.
      for (const TraceEvent& ev : trace) {
        if (ev.ev == "text" && ev.str("s") == e.text) return "it was printed only later, at " + time_text(ev.t);
      }
      return "it was never printed";
    }
    case Expectation::Kind::kClk0: {
      auto matches = [&](const Clk0State& s) {
        // Allows for the rounding of written frequencies: 8005.501 meets `clk0 8005.5`, 8005.502
        // does not.
        return e.clk0_off ? !s.on : (s.on && std::fabs(s.hz - e.hz) < 0.0015);
      };
      if (by) {
        if (e.clk0_off) return "";  // off at power-up
        for (const TraceEvent& ev : trace) {
          if (ev.t > end) break;
          if (ev.ev == "clk0" && matches(clk0_at(Window{trace, ev.t}))) return "";
        }
        return "CLK0 was not " + hz_text(e.hz) + " " + moment + " (it was " + describe(clk0_at(at_end)) + ")";
      }
      Clk0State s = clk0_at(at_end);
      if (matches(s)) return "";
      return "CLK0 was " + describe(s) + " " + moment;
    }
    case Expectation::Kind::kRedFor: {
      // Stays -1 when no hold falls in the time asked about, which is told apart from a hold
      // shorter than 1 ms.
      long longest = -1;
      for (const Hold& h : red_holds(trace)) {
        // `by` wants the hold finished, `at` wants the moment inside it. A hold from 2 s to 5 s
        // meets `by 5s` but not `at 5s`, as its end is already green.
        bool in_time = whole || (by ? h.to <= end : (h.from <= end && end < h.to));
        if (!in_time) continue;
        // Fractions are dropped, and up to 99 ms more than asked is accepted: `red for 3000ms`
        // takes 3000 to 3099.
        long ms = static_cast<long>((h.to - h.from) / 1000);
        // The notice's hold plus the two pushes of the screen around it.
        if (ms >= e.number && ms < e.number + 100) return "";
        longest = std::max(longest, ms);
      }
      if (longest < 0) return "the LED did not hold red and then turn green " + (whole ? "in the run" : moment);
      return "the LED held red for " + std::to_string(longest) + " ms " + (whole ? "at the longest" : moment);
    }
    case Expectation::Kind::kLed: {
      if (by) {
        if (e.rgb == 0) return "";  // dark before the first colour
        for (const TraceEvent& ev : trace) {
          if (ev.t > end) break;
          if (ev.ev == "led" && rgb_of(ev) == e.rgb) return "";
        }
        return "the LED was never " + led_colour_name(e.rgb) + " " + moment;
      }
      auto led = at_end.since_power_on("led");
      // No LED event since the power event, or no power, counts as dark, so `led off` holds in
      // both cases.
      uint32_t now = led.empty() || !at_end.powered() ? 0 : rgb_of(*led.back());
      if (now == e.rgb) return "";
      return "the LED was " + led_colour_name(now) + " " + moment;
    }
    case Expectation::Kind::kPowerUps: {
      long ups = 0;
      for (const TraceEvent& ev : trace) {
        if (ev.t > end) break;
        if (ev.ev == "power" && ev.flag("on")) ++ups;
      }
      // `by` is met by at least N power-ups, the others by exactly N: three of them by 10 s meet
      // `power-ups 2 by 10s` but not `power-ups 2 at 10s`.
      if (by ? ups >= e.number : ups == e.number) return "";
      return "the board powered up " + std::to_string(ups) + (ups == 1 ? " time " : " times ") + moment;
    }
  }
  return "";
}

}  // namespace sim
