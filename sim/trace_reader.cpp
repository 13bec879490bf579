/*
 * Turns a text trace, one flat JSON object a line, back into TraceEvent records. parse_trace cuts
 * the text into lines and hands each to parse_trace_line, which walks it with one index that
 * skip_ws and read_json_string move forward. Each value goes into the event's field map, and t and
 * ev are then also copied into members of their own. The accessors look a key up in that map and
 * fall back to a neutral value, so a caller that must tell an absent key from an empty one asks
 * has().
 */
#include "sim/trace_reader.h"

#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

void skip_ws(const std::string& s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
}

// Undoes a \uXXXX escape. The trace writes every byte outside printable ASCII
// as \u00XX: that comes back as the byte, so that the text is the bytes the
// firmware printed; a code point above (the trace writes none) as UTF-8.
void append_unescaped(std::string& out, unsigned cp) {
  if (cp < 0x100) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two bytes carry 11 bits: 0x3B1 gives 0xC0|0x0E = CE, then 0x80|0x31 = B1.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool read_json_string(std::string_view s, size_t& i, std::string* out) {
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  out->clear();
  // Stops at the closing quote or at the end of the text; the check after the loop tells the two
  // apart.
  while (i < s.size() && s[i] != '"') {
    char c = s[i++];
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (i >= s.size()) return false;
    char e = s[i++];
    switch (e) {
      case '"': *out += '"'; break;
      case '\\': *out += '\\'; break;
      case '/': *out += '/'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'b': *out += '\b'; break;
      case 'f': *out += '\f'; break;
      case 'u': {
        if (i + 4 > s.size()) return false;
        unsigned cp = static_cast<unsigned>(strtoul(std::string(s.substr(i, 4)).c_str(), nullptr, 16));
        i += 4;
        append_unescaped(*out, cp);
        break;
      }
      default: return false;
    }
  }
  if (i >= s.size()) return false;
  ++i;
  return true;
}

const std::string& TraceEvent::str(const std::string& k) const {
  // Static, so that the reference returned for a missing key outlives the call.
  static const std::string kEmpty;
  auto it = fields.find(k);
  return it != fields.end() && it->second.type == TraceValue::Type::kString ? it->second.str : kEmpty;
}

double TraceEvent::num(const std::string& k) const {
  auto it = fields.find(k);
  return it != fields.end() && it->second.type == TraceValue::Type::kNumber ? it->second.num : 0;
}

bool TraceEvent::flag(const std::string& k) const {
  auto it = fields.find(k);
  return it != fields.end() && it->second.type == TraceValue::Type::kBool && it->second.b;
}

bool TraceEvent::is_null(const std::string& k) const {
  auto it = fields.find(k);
  return it != fields.end() && it->second.type == TraceValue::Type::kNull;
}

bool parse_trace_line(const std::string& line, TraceEvent* out, std::string* err) {
  // Filled locally and moved to *out at the very end, so a line that fails leaves *out as it was.
  TraceEvent ev;
  size_t i = 0;
  skip_ws(line, i);
  if (i >= line.size() || line[i] != '{') {
    *err = "not a JSON object";
    return false;
  }
  ++i;
  for (;;) {
    skip_ws(line, i);
    // Ends both an empty object and a full one: after a value only a comma is consumed, and a '}'
    // is left for this test.
    if (i < line.size() && line[i] == '}') {
      ++i;
      break;
    }
    std::string key;
    if (!read_json_string(line, i, &key)) {
      *err = "expected a key";
      return false;
    }
    skip_ws(line, i);
    if (i >= line.size() || line[i] != ':') {
      *err = "expected ':'";
      return false;
    }
    ++i;
    skip_ws(line, i);
    TraceValue v;
    if (i < line.size() && line[i] == '"') {
      v.type = TraceValue::Type::kString;
      if (!read_json_string(line, i, &v.str)) {
        *err = "bad string";
        return false;
      }
    } else if (line.compare(i, 4, "true") == 0) {
      v.type = TraceValue::Type::kBool;
      v.b = true;
      i += 4;
    } else if (line.compare(i, 5, "false") == 0) {
      v.type = TraceValue::Type::kBool;
      i += 5;
    } else if (line.compare(i, 4, "null") == 0) {
      // The type stays kNull, its default.
      i += 4;
    } else {
      char* end = nullptr;
      v.type = TraceValue::Type::kNumber;
      v.num = strtod(line.c_str() + i, &end);
      // Nothing consumed means no number here; a nested object or array and a line that ends after
      // the colon are refused this way.
      if (end == line.c_str() + i) {
        *err = "bad value for " + key;
        return false;
      }
      i = static_cast<size_t>(end - line.c_str());
    }
    // A repeated key keeps its last value.
    ev.fields[key] = v;
    skip_ws(line, i);
    if (i < line.size() && line[i] == ',') {
      ++i;
    } else if (i >= line.size() || line[i] != '}') {
      *err = "expected ',' or '}' after " + key;
      return false;
    }
  }
  skip_ws(line, i);
  if (i != line.size()) {
    *err = "text after the object";
    return false;
  }
  auto t = ev.fields.find("t");
  auto e = ev.fields.find("ev");
  if (t == ev.fields.end() || e == ev.fields.end()) {
    *err = "no t or ev";
    return false;
  }
  // The time has passed through a double, which is exact up to 2^53 microseconds, about 285 years.
  ev.t = static_cast<uint64_t>(t->second.num);
  ev.ev = e->second.str;
  *out = std::move(ev);
  return true;
}

bool parse_trace(const std::string& text, std::vector<TraceEvent>* out, std::string* err) {
  out->clear();
  std::istringstream in(text);
  std::string line, why;
  int n = 0;
  // A final newline adds no extra line, but a blank line in between is an error like any other
  // non-object.
  while (std::getline(in, line)) {
    ++n;
    TraceEvent ev;
    if (!parse_trace_line(line, &ev, &why)) {
      *err = "line " + std::to_string(n) + ": " + why + ": " + line.substr(0, 120);
      return false;
    }
    out->push_back(std::move(ev));
  }
  return true;
}

std::vector<uint8_t> hex_bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  // Takes whole pairs only: "0aff" gives 0A FF, "abc" gives AB alone. Writing i + 1 < size also
  // keeps an empty string from wrapping below zero.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

}  // namespace sim
