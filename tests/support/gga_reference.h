// An independent reading of one receiver line by the firmware's field-slot rule,
// for expected values in tests. It follows the rule step by step on plain
// std::string (one slot per character, the String search that stops at a NUL,
// toInt, the 7-byte time buffer), so it shares nothing with the firmware's code.
// Like the firmware's globals, it keeps the count and the time text from line to
// line: a line of fewer than eight characters leaves both, and the buffer, as
// they were.
#pragma once
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct GgaReading {
  bool empty = false;  // the firmware stops with fault 300 on such a line
  long count = 0;
  std::string time;    // always 8 bytes, NULs included
};

class GgaReference {
 public:
  static constexpr size_t kLineBound = 120;

  // `line` as it was read, without its line feed.
  GgaReading read(std::string line) {
    GgaReading r;
    if (line.size() > kLineBound) line.resize(kLineBound);
    if (line.empty() || line[0] == '\0') {
      r.empty = true;
      return r;
    }
    size_t n = line.size();
    if (n < 8) return last_;
    std::vector<std::string> slots(n);
    std::string rest = line;
    for (size_t i = 0; i < n; ++i) {
      long comma = index_of_comma(rest);
      if (comma >= 0) {
        slots[i] = rest.substr(0, static_cast<size_t>(comma));
        rest = rest.substr(static_cast<size_t>(comma) + 1);
      } else {
        slots[i] = rest;
      }
    }
    r.count = to_int(slots[7]);
    get_bytes(slots[1], con_time, 7);
    for (int i = 0; i < 6; ++i) {
      if (i == 2 || i == 4) r.time += ':';
      r.time += static_cast<char>(con_time[i]);
    }
    last_ = r;
    return r;
  }

  uint8_t con_time[7] = {};

 private:
  GgaReading last_;  // count 0 and time "" before any line, as at power-up

  // The String search: it works on the C string and so stops at a NUL.
  static long index_of_comma(const std::string& s) {
    for (size_t i = 0; i < s.size() && s[i] != '\0'; ++i) {
      if (s[i] == ',') return static_cast<long>(i);
    }
    return -1;
  }
  static long to_int(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] != '\0' && isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && isdigit(static_cast<unsigned char>(s[i])); ++i) {
      if (v < 10000000000ll) v = v * 10 + (s[i] - '0');
    }
    if (neg) v = -v;
    if (v > 2147483647ll) v = 2147483647ll;
    if (v < -2147483648ll) v = -2147483648ll;
    return static_cast<long>(v);
  }
  // getBytes into `size` bytes: a C string copy of at most size - 1 characters,
  // then a NUL; bytes behind that are left as they were.
  static void get_bytes(const std::string& s, uint8_t* buf, size_t size) {
    if (s.empty()) {
      buf[0] = 0;
      return;
    }
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    bool ended = false;
    for (size_t i = 0; i < n; ++i) {
      if (s[i] == '\0') ended = true;
      buf[i] = ended ? 0 : static_cast<uint8_t>(s[i]);
    }
    buf[n] = 0;
  }
};

}  // namespace test
