// The scenario parser against any text.
//
// Either a clear error (a message, the file's name, a line that the text has) or
// a scenario whose set-up lines come first in file order and whose timed lines
// follow by time, in file order at equal times, each at the time its time word
// gives: computed here again, exactly, from the line's first word, with the
// relative times added up in file order. A time beyond the 64-bit nanosecond
// clock must be refused, not wrapped. The text's first 64 words are also read as
// durations and compared with an exact reading of our own.
//
// A small scenario that parses is then played on a board (the device models
// only, no firmware) for up to a second of virtual time.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "sim/rotary_encoder.h"
#include "sim/scenario.h"

namespace {

constexpr size_t kMaxText = 4096;
using u128 = unsigned __int128;
constexpr u128 kClockMax = UINT64_MAX;

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A duration word exactly: decimal number, optional fraction, then us, ms or s.
// Refused when it is finer than a nanosecond or beyond the clock.
// Whether w is longer than `unit` and ends in it.
template <size_t N>
bool ends_in(std::string_view w, const char (&unit)[N]) {
  constexpr size_t n = N - 1;
  if (w.size() <= n) return false;
  const char* tail = w.data() + w.size() - n;
  for (size_t k = 0; k < n; ++k) {
    if (tail[k] != unit[k]) return false;
  }
  return true;
}

std::optional<u128> duration(std::string_view w) {
  u128 scale;
  size_t unit;
  if (ends_in(w, "ms")) {
    scale = 1000000;
    unit = 2;
  } else if (ends_in(w, "us")) {
    scale = 1000;
    unit = 2;
  } else if (ends_in(w, "s")) {
    scale = 1000000000;
    unit = 1;
  } else {
    return std::nullopt;
  }
  const std::string_view num(w.data(), w.size() - unit);
  u128 value = 0;
  bool digits = false, point = false;
  uint64_t place = static_cast<uint64_t>(scale);  // what a digit after the point is worth (at most 1 s)
  for (char c : num) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    const unsigned d = static_cast<unsigned>(c - '0');
    if (!point) {
      value = value * 10 + d * scale;
    } else if (place % 10 == 0) {
      place /= 10;
      value += d * place;
    } else if (d != 0) {
      return std::nullopt;  // finer than the clock
    }
    if (value > kClockMax) return std::nullopt;
  }
  if (!digits) return std::nullopt;
  return value;
}

// The lines as std::getline gives them: whether there are at least n, how many,
// and each in turn (a view into the text), read forward only, as the checks ask
// for them. Counted only as far as asked: an error often ends the parse early.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool has(size_t n) {
    while (known_ < n && scan_ < text_.size()) {
      scan_ = end_of(scan_) + 1;
      ++known_;
    }
    return known_ >= n;
  }
  size_t count() {
    has(SIZE_MAX);
    return known_;
  }
  // Line n (from 1; never below the one asked for before).
  std::string_view line(size_t n) {
    for (; number_ < n; ++number_) at_ = std::min(end_of(at_) + 1, text_.size());
    return text_.substr(at_, end_of(at_) - at_);
  }

 private:
  size_t end_of(size_t from) const {
    const size_t lf = text_.find('\n', from);
    return lf == std::string_view::npos ? text_.size() : lf;
  }
  std::string_view text_;
  size_t known_ = 0, scan_ = 0;   // lines seen so far, and where the next begins
  size_t number_ = 1, at_ = 0;    // the line that line() is at, and where it begins
};

std::string_view first_word(std::string_view line) {
  size_t a = 0;
  while (a < line.size() && is_space(static_cast<unsigned char>(line[a]))) ++a;
  size_t b = a;
  while (b < line.size() && !is_space(static_cast<unsigned char>(line[b]))) ++b;
  return line.substr(a, b - a);
}

void check_durations(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  for (int words = 0; i < n && words < 64; ++words) {
    while (i < n && is_space(p[i])) ++i;
    size_t start = i;
    while (i < n && !is_space(p[i])) ++i;
    if (i == start) break;
    const std::string_view w(text.data() + start, i - start);
    std::optional<u128> want = duration(w);
    sim::Nanos got = 0;
    const bool ok = sim::parse_duration(w, &got);
    FUZZ_CHECK(ok == want.has_value() && (!ok || got == *want), "`%s`: parsed %d as %llu ns",
               std::string(w).c_str(), ok, static_cast<unsigned long long>(got));
  }
}

// Each timed line's time, from its first word, in file order.
void check_times(const sim::Scenario& sc, Lines& lines) {
  std::vector<const sim::Action*> by_line;
  for (const sim::Action& a : sc.actions) {
    if (a.timed) by_line.push_back(&a);
  }
  std::sort(by_line.begin(), by_line.end(),
            [](const sim::Action* x, const sim::Action* y) { return x->line < y->line; });
  u128 previous = 0;
  for (const sim::Action* a : by_line) {
    const std::string_view word = first_word(lines.line(static_cast<size_t>(a->line)));
    const bool relative = !word.empty() && word[0] == '+';
    std::optional<u128> d = duration(relative ? word.substr(1) : word);
    FUZZ_CHECK(d.has_value(), "line %d: `%s` taken as a time", a->line, std::string(word).c_str());
    const u128 t = relative ? previous + *d : *d;
    FUZZ_CHECK(t <= kClockMax && a->t == t, "line %d: `%s` at %llu ns", a->line, std::string(word).c_str(),
               static_cast<unsigned long long>(a->t));
    previous = t;
  }
}

void play(sim::Scenario&& sc) {
  // Small only: a knob line may queue 400000 transitions.
  if (sc.actions.size() > 24) return;
  int64_t detents = 0;
  for (const sim::Action& a : sc.actions) {
    if (const auto* knob = a.as<sim::KnobAction>()) {
      if (const auto* turn = std::get_if<sim::KnobTurn>(knob)) detents += turn->detents;
    }
  }
  if (detents > 2000) return;
  sim::BoardConfig cfg;
  cfg.until = std::min<sim::Nanos>(sc.end.value_or(sim::kNsPerSecond), sim::kNsPerSecond);
  cfg.scenario = std::move(sc);  // the checks are done with it
  cfg.trace_kinds = 0;
  try {
    sim::Board::install(nullptr);
    sim::Board::install(std::make_unique<sim::Board>(std::move(cfg)));
    sim::Board& b = sim::Board::get();
    b.advance_to(b.config().until);
  } catch (const sim::RunEnded&) {
  }
  fuzz::drop_board();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxText) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_durations(text);

  // A byte-order mark at the start is no part of the first line.
  const bool bom = text.rfind("\xEF\xBB\xBF", 0) == 0;
  Lines lines(text.substr(bom ? 3 : 0));
  sim::Scenario sc;
  sim::ScenarioError err;
  if (!sim::parse_scenario(text, "fuzz.txt", &sc, &err)) {
    FUZZ_CHECK(!err.message.empty(), "an error without a message");
    FUZZ_CHECK(err.file == "fuzz.txt", "error in `%s`", err.file.c_str());
    FUZZ_CHECK(err.line >= 1 && lines.has(static_cast<size_t>(err.line)), "error on line %d of %zu",
               err.line, lines.count());
    const std::string shown = err.format();
    FUZZ_CHECK(!shown.empty(), "no error text");
    for (unsigned char c : shown) FUZZ_CHECK(c >= 0x20 && c != 0x7F, "a control byte 0x%02x in the message", c);
    return 0;
  }

  bool timed_seen = false;
  const sim::Action* previous = nullptr;
  for (const sim::Action& a : sc.actions) {
    FUZZ_CHECK(a.line >= 1 && lines.has(static_cast<size_t>(a.line)), "an action on line %d of %zu",
               a.line, lines.count());
    FUZZ_CHECK(!(timed_seen && !a.timed), "line %d: a set-up line after a timed one", a.line);
    if (previous && previous->timed == a.timed) {
      FUZZ_CHECK(!a.timed || previous->t <= a.t, "line %d: out of time order", a.line);
      FUZZ_CHECK((a.timed && previous->t != a.t) || previous->line < a.line, "line %d: out of file order",
                 a.line);
    }
    timed_seen = timed_seen || a.timed;
    previous = &a;
  }
  FUZZ_CHECK(!sc.end || *sc.end > 0, "an end at 0");
  check_times(sc, lines);
  play(std::move(sc));
  return 0;
}
