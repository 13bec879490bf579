#include "sim/scenario.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

#include "sim/printable.h"
#include "sim/scenario_devices.h"

namespace sim {

std::string ScenarioError::format() const {
  std::ostringstream o;
  o << printable(file);
  if (line > 0) o << ':' << line;
  o << ": " << printable(message);
  return o.str();
}

std::string expected(const DeviceLine& l, const std::string& what) {
  std::string found = l.verb;
  for (const auto& w : l.args) found += " " + w;
  if (found.empty()) return "`" + l.device + "`: expected " + what;
  return "`" + l.device + " " + found + "`: expected " + what;
}

namespace {

// Splits a decimal number with an optional fraction into units of `scale` exactly.
bool parse_scaled(const std::string& s, uint64_t scale, uint64_t* out) {
  if (s.empty()) return false;
  size_t i = 0;
  uint64_t whole = 0;
  bool digits = false;
  while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) {
    if (whole > (UINT64_MAX - 9) / 10) return false;
    whole = whole * 10 + (s[i] - '0');
    ++i;
    digits = true;
  }
  uint64_t frac = 0, frac_scale = 1;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) {
      if (frac_scale < scale) {
        frac = frac * 10 + (s[i] - '0');
        frac_scale *= 10;
      } else if (s[i] != '0') {
        return false;  // finer than the clock
      }
      ++i;
      digits = true;
    }
  }
  if (!digits || i != s.size()) return false;
  if (whole > UINT64_MAX / scale) return false;
  // The fraction may still carry it past the clock's end: refuse, never wrap.
  const uint64_t whole_part = whole * scale, frac_part = frac * (scale / frac_scale);
  if (frac_part > UINT64_MAX - whole_part) return false;
  *out = whole_part + frac_part;
  return true;
}

bool is_time_word(const std::string& w) {
  if (w.empty()) return false;
  char c = w[0];
  return c == '+' || isdigit(static_cast<unsigned char>(c));
}

std::string strip_comment(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '#' && !quoted) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Words of a line, with the offset where each begins (quoted text stays one word).
void split_words(const std::string& s, std::vector<std::string>* words, std::vector<size_t>* at) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= s.size()) break;
    size_t start = i;
    bool quoted = false;
    while (i < s.size() && (quoted || !isspace(static_cast<unsigned char>(s[i])))) {
      if (quoted && s[i] == '\\') {
        ++i;
      } else if (s[i] == '"') {
        quoted = !quoted;
      }
      ++i;
    }
    words->push_back(s.substr(start, i - start));
    at->push_back(start);
  }
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string device_names() {
  std::string names;
  for (const auto& d : scenario_devices()) {
    if (!names.empty()) names += ", ";
    names += d.name;
  }
  return names;
}

}  // namespace

bool parse_duration(const std::string& word, Nanos* out) {
  uint64_t scale;
  std::string num;
  if (word.size() > 2 && word.compare(word.size() - 2, 2, "ms") == 0) {
    scale = kNsPerMs;
    num = word.substr(0, word.size() - 2);
  } else if (word.size() > 2 && word.compare(word.size() - 2, 2, "us") == 0) {
    scale = kNsPerUs;
    num = word.substr(0, word.size() - 2);
  } else if (word.size() > 1 && word.back() == 's') {
    scale = kNsPerSecond;
    num = word.substr(0, word.size() - 1);
  } else {
    return false;
  }
  return parse_scaled(num, scale, out);
}

bool parse_int(const std::string& word, int64_t* out) {
  if (word.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (word[0] == '-' || word[0] == '+') {
    neg = word[0] == '-';
    i = 1;
  }
  if (i >= word.size()) return false;
  int64_t v = 0;
  for (; i < word.size(); ++i) {
    if (!isdigit(static_cast<unsigned char>(word[i]))) return false;
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (word[i] - '0');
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
  std::string rest = trim(rest_in);
  out->clear();
  size_t i = 0, end = rest.size();
  bool quoted = !rest.empty() && rest[0] == '"';
  if (quoted) {
    i = 1;
    size_t j = 1;
    for (; j < rest.size(); ++j) {
      if (rest[j] == '\\') {
        ++j;
      } else if (rest[j] == '"') {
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
  for (; i < end; ++i) {
    char c = rest[i];
    if (c != '\\') {
      out->push_back(static_cast<uint8_t>(c));
      continue;
    }
    if (++i >= end) {
      *err = "the text ends in a lone \\";
      return false;
    }
    switch (rest[i]) {
      case 'r': out->push_back('\r'); break;
      case 'n': out->push_back('\n'); break;
      case 't': out->push_back('\t'); break;
      case '0': out->push_back(0); break;
      case '\\': out->push_back('\\'); break;
      case '"': out->push_back('"'); break;
      case 'x': {
        auto hexval = [](char h) {
          if (h >= '0' && h <= '9') return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          if (h >= 'A' && h <= 'F') return h - 'A' + 10;
          return -1;
        };
        int hi = i + 1 < end ? hexval(rest[i + 1]) : -1;
        int lo = i + 2 < end ? hexval(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          *err = "\\x must be followed by two hex digits, as in \\x0d";
          return false;
        }
        out->push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 2;
        break;
      }
      default:
        *err = std::string("unknown escape \\") + rest[i] + " (use \\r \\n \\t \\0 \\\\ \\\" or \\xNN)";
        return false;
    }
  }
  return true;
}

bool parse_scenario(const std::string& text, const std::string& path, Scenario* out,
                    ScenarioError* err) {
  Scenario sc;
  sc.path = path;
  std::vector<Action> setup, timed;
  std::istringstream in(text);
  // A byte-order mark, which some editors put at the start of a UTF-8 file.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) in.ignore(3);
  std::string raw;
  int line_no = 0;
  Nanos previous_time = 0;
  bool have_end = false, have_clock = false;
  auto fail = [&](const std::string& msg) {
    err->file = path;
    err->line = line_no;
    err->message = msg;
    return false;
  };

  while (std::getline(in, raw)) {
    ++line_no;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string body = strip_comment(raw);
    std::vector<std::string> words;
    std::vector<size_t> at;
    split_words(body, &words, &at);
    if (words.empty()) continue;

    size_t w = 0;
    Action a;
    a.line = line_no;
    if (is_time_word(words[0])) {
      std::string tw = words[0];
      bool relative = tw[0] == '+';
      Nanos t;
      if (!parse_duration(relative ? tw.substr(1) : tw, &t)) {
        return fail("expected a time such as 0s, 1.5s, 250ms or +2s, found `" + tw + "`");
      }
      if (relative && t > UINT64_MAX - previous_time) {
        return fail("`" + tw + "` takes the timeline past the clock's end (about 584 years)");
      }
      a.t = relative ? previous_time + t : t;
      a.timed = true;
      previous_time = a.t;
      w = 1;
      if (words.size() < 2) return fail("expected a device after the time `" + tw + "`");
    } else if (words[0] == "end") {
      if (words.size() != 2) return fail("expected `end DURATION`, such as `end 40s`");
      Nanos t;
      if (!parse_duration(words[1], &t) || t == 0) {
        return fail("expected a duration after `end`, such as 40s or 1500ms, found `" + words[1] + "`");
      }
      if (have_end) return fail("`end` is given twice");
      have_end = true;
      sc.end = t;
      continue;
    } else if (words[0] == "eeprom") {
      if (words.size() < 2 || words.size() > 257) {
        return fail("expected `eeprom` followed by 1 to 256 bytes in hex, such as `eeprom 80 96 98 00`");
      }
      std::vector<uint8_t> bytes;
      for (size_t i = 1; i < words.size(); ++i) {
        const std::string& b = words[i];
        char* e = nullptr;
        unsigned long v = strtoul(b.c_str(), &e, 16);
        if (b.empty() || b.size() > 2 || *e != '\0' || !isxdigit(static_cast<unsigned char>(b[0]))) {
          return fail("expected a byte in hex (00 to FF) after `eeprom`, found `" + b + "`");
        }
        bytes.push_back(static_cast<uint8_t>(v));
      }
      if (sc.eeprom) return fail("`eeprom` is given twice");
      sc.eeprom = bytes;
      continue;
    } else if (words[0] == "clock") {
      int64_t v;
      if (words.size() != 3 || words[1] != "start" || !parse_int(words[2], &v) || v < 0 ||
          v > 0xFFFFFFFFll) {
        return fail("expected `clock start MS` with MS from 0 to 4294967295");
      }
      if (have_clock) return fail("`clock start` is given twice");
      have_clock = true;
      sc.clock_start = static_cast<uint32_t>(v);
      continue;
    }

    DeviceLine l;
    l.line = line_no;
    l.timed = a.timed;
    l.device = words[w];
    l.source = path;
    a.device = l.device;
    a.handler = find_scenario_device(l.device);
    if (!a.handler) {
      std::string msg = "unknown device `" + l.device + "`; expected one of " + device_names();
      if (w == 0) msg += ", or a time, or one of end, eeprom, clock";
      return fail(msg);
    }
    if (w + 1 < words.size()) {
      l.verb = words[w + 1];
      for (size_t i = w + 2; i < words.size(); ++i) l.args.push_back(words[i]);
      size_t rest_at = w + 2 < words.size() ? at[w + 2] : body.size();
      l.rest = trim(body.substr(rest_at));
    }
    std::string why;
    if (!a.handler->parse(l, &a.what, &why)) return fail(why);
    (a.timed ? timed : setup).push_back(std::move(a));
  }

  std::stable_sort(timed.begin(), timed.end(),
                   [](const Action& x, const Action& y) { return x.t < y.t; });
  sc.actions = std::move(setup);
  for (auto& a : timed) sc.actions.push_back(std::move(a));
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
