// Reading the trace back: one flat JSON object a line (tests, the interactive board).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct TraceValue {
  enum class Type { kNull, kBool, kNumber, kString } type = Type::kNull;
  bool b = false;
  double num = 0;
  std::string str;
};

struct TraceEvent {
  uint64_t t = 0;  // microseconds
  std::string ev;
  std::map<std::string, TraceValue> fields;

  bool has(const std::string& k) const { return fields.count(k) != 0; }
  const std::string& str(const std::string& k) const;  // "" when absent or not a string
  double num(const std::string& k) const;              // 0 when absent or not a number
  bool flag(const std::string& k) const;
  bool is_null(const std::string& k) const;
};

// A JSON string whose opening quote is s[i]: *out gets its text (a \u00XX escape
// back as the byte), i moves past the closing quote. False when it is not one.
bool read_json_string(std::string_view s, size_t& i, std::string* out);
// Parses one line; false (and *err) when it is not a flat JSON object with t and ev.
bool parse_trace_line(const std::string& line, TraceEvent* out, std::string* err);
// Every event of a whole trace, one a line. A line that is not an event stops
// it: false, with "line N: what is wrong" in *err (*out holds the events before).
bool parse_trace(const std::string& text, std::vector<TraceEvent>* out, std::string* err);
std::vector<uint8_t> hex_bytes(const std::string& hex);

}  // namespace sim
