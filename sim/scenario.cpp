#include "sim/scenario.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <string_view>

#include "sim/printable.h"
#include "sim/scenario_devices.h"
#include "sim/scenario_words.h"

namespace sim {

std::string ScenarioError::format() const {
  std::string o;
  o.reserve(4 * (file.size() + message.size()) + 16);  // a byte may take four
  append_printable(&o, file);
  if (line > 0) {
    o += ':';
    o += std::to_string(line);
  }
  o += ": ";
  append_printable(&o, message);
  return o;
}

std::string expected(const DeviceLine& l, std::string_view what) {
  // Put together in one string: the words are the input's, so they may be long.
  size_t size = l.device.size() + l.verb.size() + what.size() + 16;
  for (const auto& w : l.args) size += w.size() + 1;
  std::string o;
  o.reserve(size);
  o += '`';
  o += l.device;
  if (!l.verb.empty() || !l.args.empty()) {
    o += ' ';
    o += l.verb;
    for (const auto& w : l.args) {
      o += ' ';
      o += w;
    }
  }
  o += "`: expected ";
  o += what;
  return o;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits a decimal number with an optional fraction into units of `scale` exactly.
bool parse_scaled(std::string_view s, uint64_t scale, uint64_t* out) {
  const char* p = s.data();
  const size_t n = s.size();
  if (n == 0) return false;
  size_t i = 0;
  uint64_t whole = 0;
  bool digits = false;
  while (i < n && is_digit(p[i])) {
    if (whole > (UINT64_MAX - 9) / 10) return false;
    whole = whole * 10 + (p[i] - '0');
    ++i;
    digits = true;
  }
  uint64_t frac = 0, frac_scale = 1;
  if (i < n && p[i] == '.') {
    ++i;
    while (i < n && is_digit(p[i])) {
      if (frac_scale < scale) {
        frac = frac * 10 + (p[i] - '0');
        frac_scale *= 10;
      } else if (p[i] != '0') {
        return false;  // finer than the clock
      }
      ++i;
      digits = true;
    }
  }
  if (!digits || i != n) return false;
  if (whole > UINT64_MAX / scale) return false;
  // The fraction may still carry it past the clock's end: refuse, never wrap.
  const uint64_t whole_part = whole * scale, frac_part = frac * (scale / frac_scale);
  if (frac_part > UINT64_MAX - whole_part) return false;
  *out = whole_part + frac_part;
  return true;
}

bool is_time_word(std::string_view w) {
  if (w.empty()) return false;
  char c = w.data()[0];
  return c == '+' || is_digit(c);
}


// What parse_scenario keeps from file to file: see there.
struct LineRoom {
  std::vector<ScenarioWord> words;
  DeviceLine line;
};
constexpr size_t kKeptLineRoom = 4096;  // bytes: longer lines give their room up

LineRoom& line_room() {
  thread_local LineRoom room;
  return room;
}

// "power, button, ...", made once.
const std::string& device_names() {
  static const std::string names = [] {
    std::string n;
    for (const auto& d : scenario_devices()) {
      if (!n.empty()) n += ", ";
      n += d.name;
    }
    return n;
  }();
  return names;
}

}  // namespace

bool parse_duration(std::string_view word, Nanos* out) {
  const char* p = word.data();
  const size_t n = word.size();
  uint64_t scale;
  size_t unit;
  if (n > 2 && p[n - 2] == 'm' && p[n - 1] == 's') {
    scale = kNsPerMs;
    unit = 2;
  } else if (n > 2 && p[n - 2] == 'u' && p[n - 1] == 's') {
    scale = kNsPerUs;
    unit = 2;
  } else if (n > 1 && p[n - 1] == 's') {
    scale = kNsPerSecond;
    unit = 1;
  } else {
    return false;
  }
  return parse_scaled(std::string_view(p, n - unit), scale, out);
}

bool parse_int(std::string_view word, int64_t* out) {
  if (word.empty()) return false;
  const char* p = word.data();
  size_t i = 0;
  bool neg = false;
  if (p[0] == '-' || p[0] == '+') {
    neg = p[0] == '-';
    i = 1;
  }
  if (i >= word.size()) return false;
  int64_t v = 0;
  for (; i < word.size(); ++i) {
    if (!is_digit(p[i])) return false;
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (p[i] - '0');
  }
  *out = neg ? -v : v;
  return true;
}

bool parse_real(const std::string& word, double* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  double v = strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size() || !std::isfinite(v)) return false;
  // strtod also takes hex and "inf"; a scenario means plain decimals.
  for (char c : word) {
    if (!(isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
          c == 'E'))
      return false;
  }
  *out = v;
  return true;
}

bool parse_text_bytes(const std::string& rest_in, std::vector<uint8_t>* out, std::string* err) {
  std::string_view rest = trim(rest_in);
  const char* r = rest.data();
  out->clear();
  size_t i = 0, end = rest.size();
  bool quoted = !rest.empty() && r[0] == '"';
  if (quoted) {
    i = 1;
    size_t j = 1;
    for (; j < rest.size(); ++j) {
      if (r[j] == '\\') {
        ++j;
      } else if (r[j] == '"') {
        break;
      }
    }
    if (j >= rest.size()) {
      *err = "the text has no closing \"";
      return false;
    }
    if (!trim(rest.substr(j + 1)).empty()) {
      *err = "nothing may follow the closing \" of the text";
      return false;
    }
    end = j;
  }
  if (i >= end && !quoted) {
    *err = "expected the text to send";
    return false;
  }
  // Written in place: at most a byte for each character. Cut to what was
  // written, on an error too (the bytes before it, as they were).
  out->resize(end - i);
  uint8_t* const first = out->data();
  uint8_t* o = first;
  auto done = [&](bool ok) {
    out->resize(static_cast<size_t>(o - first));
    return ok;
  };
  for (; i < end; ++i) {
    char c = r[i];
    if (c != '\\') {
      *o++ = static_cast<uint8_t>(c);
      continue;
    }
    if (++i >= end) {
      *err = "the text ends in a lone \\";
      return done(false);
    }
    switch (r[i]) {
      case 'r': *o++ = '\r'; break;
      case 'n': *o++ = '\n'; break;
      case 't': *o++ = '\t'; break;
      case '0': *o++ = 0; break;
      case '\\': *o++ = '\\'; break;
      case '"': *o++ = '"'; break;
      case 'x': {
        auto hexval = [](char h) {
          if (h >= '0' && h <= '9') return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          if (h >= 'A' && h <= 'F') return h - 'A' + 10;
          return -1;
        };
        int hi = i + 1 < end ? hexval(r[i + 1]) : -1;
        int lo = i + 2 < end ? hexval(r[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          *err = "\\x must be followed by two hex digits, as in \\x0d";
          return done(false);
        }
        *o++ = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        *err = std::string("unknown escape \\") + r[i] + " (use \\r \\n \\t \\0 \\\\ \\\" or \\xNN)";
        return done(false);
    }
  }
  return done(true);
}

bool parse_scenario(std::string_view text, const std::string& path, Scenario* out, ScenarioError* err) {
  Scenario sc;
  sc.path = path;
  // In file order; put in the scenario's order at the end.
  std::vector<Action> actions;
  // A byte-order mark, which some editors put at the start of a UTF-8 file.
  size_t next = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  int line_no = 0;
  Nanos previous_time = 0;
  bool have_end = false, have_clock = false;
  auto fail = [&](std::string msg) {
    err->file = path;
    err->line = line_no;
    err->message = std::move(msg);
    return false;
  };
  // The words of a line and the device line, kept with their room from line to
  // line and from file to file on this thread (every field is set again for each
  // line); given up after a file with a long line, so that its room is not kept.
  struct Room {
    LineRoom& room = line_room();
    size_t longest = 0;
    ~Room() {
      if (longest > kKeptLineRoom) room = LineRoom{};
    }
  } kept;
  std::vector<ScenarioWord>& words = kept.room.words;
  DeviceLine& l = kept.room.line;
  l.source = path;

  // Lines as std::getline cuts them: at each LF, and a last one without.
  while (next < text.size()) {
    size_t lf = text.find('\n', next);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view raw(text.data() + next, lf - next);
    next = lf + 1;
    ++line_no;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    kept.longest = std::max(kept.longest, raw.size());
    const std::string_view body = strip_comment(raw);
    split_words(body, &words);
    if (words.empty()) continue;

    size_t w = 0;
    Nanos at = 0;
    bool timed = false;
    const std::string_view first = words[0].text;
    if (is_time_word(first)) {
      bool relative = first[0] == '+';
      Nanos t;
      if (!parse_duration(relative ? first.substr(1) : first, &t)) {
        return fail("expected a time such as 0s, 1.5s, 250ms or +2s, found `" + std::string(first) + "`");
      }
      if (relative && t > UINT64_MAX - previous_time) {
        return fail("`" + std::string(first) + "` takes the timeline past the clock's end (about 584 years)");
      }
      at = relative ? previous_time + t : t;
      timed = true;
      previous_time = at;
      w = 1;
      if (words.size() < 2) return fail("expected a device after the time `" + std::string(first) + "`");
    } else if (first == "end") {
      if (words.size() != 2) return fail("expected `end DURATION`, such as `end 40s`");
      Nanos t;
      if (!parse_duration(words[1].text, &t) || t == 0) {
        return fail("expected a duration after `end`, such as 40s or 1500ms, found `" + std::string(words[1].text) +
                    "`");
      }
      if (have_end) return fail("`end` is given twice");
      have_end = true;
      sc.end = t;
      continue;
    } else if (first == "eeprom") {
      if (words.size() < 2 || words.size() > 257) {
        return fail("expected `eeprom` followed by 1 to 256 bytes in hex, such as `eeprom 80 96 98 00`");
      }
      std::vector<uint8_t> bytes;
      bytes.reserve(words.size() - 1);
      for (size_t i = 1; i < words.size(); ++i) {
        const std::string_view word = words[i].text;
        auto bad = [&] { return fail("expected a byte in hex (00 to FF) after `eeprom`, found `" + std::string(word) + "`"); };
        if (word.empty() || word.size() > 2 || !isxdigit(static_cast<unsigned char>(word[0]))) return bad();
        const std::string b(word);
        char* e = nullptr;
        unsigned long v = strtoul(b.c_str(), &e, 16);
        if (*e != '\0') return bad();
        bytes.push_back(static_cast<uint8_t>(v));
      }
      if (sc.eeprom) return fail("`eeprom` is given twice");
      sc.eeprom = std::move(bytes);
      continue;
    } else if (first == "clock") {
      int64_t v;
      if (words.size() != 3 || words[1].text != "start" || !parse_int(words[2].text, &v) || v < 0 ||
          v > 0xFFFFFFFFll) {
        return fail("expected `clock start MS` with MS from 0 to 4294967295");
      }
      if (have_clock) return fail("`clock start` is given twice");
      have_clock = true;
      sc.clock_start = static_cast<uint32_t>(v);
      continue;
    }

    l.line = line_no;
    l.timed = timed;
    l.device.assign(words[w].text);
    const ScenarioDevice* handler = find_scenario_device(l.device);
    if (!handler) {
      std::string msg;
      msg.reserve(l.device.size() + device_names().size() + 96);
      msg += "unknown device `";
      msg += l.device;
      msg += "`; expected one of ";
      msg += device_names();
      if (w == 0) msg += ", or a time, or one of end, eeprom, clock";
      return fail(std::move(msg));
    }
    l.verb.clear();
    l.rest.clear();
    const size_t args = w + 2 < words.size() ? words.size() - (w + 2) : 0;
    l.args.resize(args);
    if (w + 1 < words.size()) {
      l.verb.assign(words[w + 1].text);
      for (size_t i = 0; i < args; ++i) l.args[i].assign(words[w + 2 + i].text);
      size_t rest_at = w + 2 < words.size() ? words[w + 2].at : body.size();
      l.rest.assign(trim(body.substr(rest_at)));
    }
    // Made in its place: an action is moved only when the lines need sorting.
    if (actions.empty()) actions.reserve(16);
    Action& a = actions.emplace_back();
    a.line = line_no;
    a.t = at;
    a.timed = timed;
    a.device = l.device;
    a.handler = handler;
    std::string why;
    if (!handler->parse(l, &a.what, &why)) return fail(std::move(why));
  }

  // Set-up lines first, in file order; then the timed ones by time and, at equal
  // times, in file order. Most files are in that order already.
  auto before = [](const Action& x, const Action& y) { return x.timed != y.timed ? y.timed : x.t < y.t; };
  if (std::is_sorted(actions.begin(), actions.end(), before)) {
    sc.actions = std::move(actions);
  } else {
    std::vector<uint32_t> order(actions.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t x, uint32_t y) { return before(actions[x], actions[y]); });
    sc.actions.reserve(actions.size());
    for (uint32_t i : order) sc.actions.push_back(std::move(actions[i]));
  }
  *out = std::move(sc);
  return true;
}

bool load_scenario(const std::string& path, Scenario* out, ScenarioError* err) {
  auto fail = [&](const std::string& msg) {
    err->file = path;
    err->line = 0;
    err->message = msg;
    return false;
  };
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return fail("is a directory, not a scenario file (docs/scenarios.md; ready ones are in scenarios/)");
  }
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    return fail("is not a regular file, so not a scenario");
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) return fail("cannot open the scenario file (does it exist, and may you read it?)");
  // Read with a bound, so that a pipe that never ends cannot take all memory.
  std::string text;
  char buf[65536];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    text.append(buf, static_cast<size_t>(f.gcount()));
    if (text.size() > kMaxScenarioBytes) {
      return fail("holds more than " + std::to_string(kMaxScenarioBytes >> 20) + " MiB, more than a scenario may");
    }
  }
  return parse_scenario(text, path, out, err);
}

}  // namespace sim
