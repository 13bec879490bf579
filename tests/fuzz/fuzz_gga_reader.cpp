// The GGA reader against whatever a receiver might send.
//
// Input: one byte, then the text. The byte's low two bits say how many bytes of
// each line are already waiting when the reader is called (it drops them, as it
// drops the first character or so in the monitor loop). The text is cut at its
// line feeds into lines; each is put on the wire at 9600 Bd with its line feed
// and read with getGPSData::sats, one after the other, on one board, so that the
// count, the time text and the time buffer carry over from line to line. While
// the reader waits past a line, the next line follows 2 ms later, as a receiver
// sends it: a reader that passes over the LF of a line whose start it dropped
// reads that next line. A last line without a line feed is sent without one: the
// receiver stopped in the middle of it.
//
// Checked for every call: no crash, no read past a buffer (the sanitizers), the
// String heap back where it was, the line kept (its first 120 characters), and
// count, time text and time buffer equal to what the reader's rules give,
// computed below by a reader of its own: at most once per call, when two or more
// bytes were dropped and LF comes first, that LF is passed over; a line of fewer
// than eight characters leaves the count and the time as they were. An empty
// line, or one that begins with a NUL, must end in the 300 fault (the LED
// blinking red until the board's time is up) and nothing else may.
#include <Arduino.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "firmware_calls.h"
#include "fuzz_support.h"
#include "getGPSData.h"
#include "host/diagnostics.h"
#include "setLED.h"

namespace {

constexpr size_t kMaxText = 2048;  // about 2.1 s on the wire
constexpr size_t kMaxLine = 120;   // what the reader keeps of a line
constexpr sim::Nanos kUntil = 5 * sim::kNsPerSecond;

// A text of at most N characters held in place: the oracle's texts, made for
// every line, would otherwise each be a heap block under AddressSanitizer.
template <size_t N>
struct Text {
  char c[N] = {};
  size_t n = 0;
  size_t size() const { return n; }
  bool empty() const { return n == 0; }
  char operator[](size_t i) const { return c[i]; }
  const char* data() const { return c; }
  Text& operator+=(char ch) {
    c[n++] = ch;
    return *this;
  }
  void assign(const char* s, size_t k) {
    memcpy(c, s, k);
    n = k;
  }
  std::string_view view() const { return {c, n}; }
};

struct Expected {
  bool fault = false;
  int count = 0;
  uint8_t con_time[7] = {};
  Text<8> time;         // the time text after the call
  Text<kMaxLine> line;
  size_t next = 0;      // the line the following call begins with
};

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// toInt as the board's 32-bit long does it, on the text up to its first NUL.
int to_int(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t{1} << 40);
  }
  if (negative) v = -v;
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// What the reader gets when it is called at the start of wires[i] with `waiting`
// of its bytes arrived, and what it must make of it. `before` is the state the
// previous call left.
Expected expect(const std::vector<std::string_view>& wires, size_t i, size_t waiting, const Expected& before) {
  Expected e;
  e.count = before.count;
  memcpy(e.con_time, before.con_time, sizeof e.con_time);
  e.time = before.time;

  // The bytes from the call on: the rest of this line and, as the reader waits,
  // the lines after it.
  const size_t dropped = std::min(waiting, wires[i].size());
  size_t w = i, at = dropped;
  bool pass_over = dropped >= 2;
  Text<kMaxLine>& line = e.line;
  for (;;) {
    if (at == wires[w].size()) {
      if (w + 1 == wires.size()) break;  // silence: the read times out
      ++w, at = 0;
      continue;
    }
    const char c = wires[w][at++];
    if (c == '\n') {
      if (pass_over) {
        pass_over = false;
        continue;
      }
      break;
    }
    pass_over = false;
    if (line.size() < kMaxLine) line += c;
  }
  e.next = w + 1;
  if (line.empty() || line[0] == '\0') {
    e.fault = true;
    return e;
  }
  const size_t n = line.size();
  if (n < 8) return e;  // too short to say anything: all stays

  // One slot for each character: each takes the text before the first comma of
  // what is left (the search ends at a NUL), or all that is left when none is.
  // Only slots 1 (the time) and 7 (the count) are read, and no slot depends on a
  // later one, so those after 7 are not worked out. A slot is where it begins and
  // ends in the line; what is left is the line from `left` on.
  size_t begin[8], end[8];
  size_t left = 0;
  for (size_t k = 0; k < 8; ++k) {
    size_t comma = std::string::npos;
    for (size_t j = left; j < n && line[j] != '\0'; ++j) {
      if (line[j] == ',') {
        comma = j;
        break;
      }
    }
    begin[k] = left;
    if (comma == std::string::npos) {
      end[k] = n;
    } else {
      end[k] = comma;
      left = comma + 1;
    }
  }
  e.count = to_int(line.data() + begin[7], end[7] - begin[7]);
  const char* time_field = line.data() + begin[1];
  const size_t m = std::min<size_t>(end[1] - begin[1], 6);
  bool ended = false;
  for (size_t k = 0; k < m; ++k) {
    ended = ended || time_field[k] == '\0';
    e.con_time[k] = ended ? 0 : static_cast<uint8_t>(time_field[k]);
  }
  e.con_time[m] = 0;
  const char t[8] = {char(e.con_time[0]), char(e.con_time[1]), ':', char(e.con_time[2]),
                     char(e.con_time[3]), ':', char(e.con_time[4]), char(e.con_time[5])};
  e.time.assign(t, 8);
  return e;
}

std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[8];
    snprintf(buf, sizeof buf, (c >= 0x20 && c < 0x7F && c != '\\') ? "%c" : "\\x%02x", c);
    out += buf;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + kMaxText) return -1;
  const size_t waiting = data[0] & 3;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string_view> wires;  // each line as it goes on the wire
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) {
      wires.push_back(text.substr(at));
      break;
    }
    wires.push_back(text.substr(at, lf + 1 - at));
    at = lf + 1;
  }

  // The LED's changes, to tell the 300 fault by its red blinking and its half-period.
  std::vector<std::pair<long long, bool>> led;  // microseconds, red
  sim::Board& board = fuzz::fresh_board(kUntil, 0, 1u << static_cast<int>(sim::TraceKind::kLed),
                                        [&led](const std::string& line) {
                                          led.emplace_back(atoll(line.c_str() + line.find(':') + 1),
                                                           line.find("\"#ff0000\"") != std::string::npos);
                                        });
  const sim::Nanos byte_time = board.uart().byte_time(9600);
  setLED::begin();
  Serial1.begin(9600);
  Serial1.setTimeout(1500);  // as setup() sets it
  memset(getGPSData::conTime, 0, sizeof getGPSData::conTime);  // as at power-up

  Expected state;  // as at power-up: count 0, time "", the buffer all NUL
  int count = 0;
  String time_text("");
  size_t calls = 0;  // finished calls: a line sent while the reader waits is sent only then
  const long strings = host::string_live_allocations();
  // The lines after the one a call began with, each 2 ms after the one before,
  // for as long as that call has not come back.
  std::function<void(size_t, size_t)> follow = [&](size_t call, size_t k) {
    if (calls != call || k >= wires.size()) return;
    board.uart().send(reinterpret_cast<const uint8_t*>(wires[k].data()), wires[k].size(), 9600);
    board.schedule(board.now() + wires[k].size() * byte_time + 2 * sim::kNsPerMs,
                   [&follow, call, k] { follow(call, k + 1); });
  };
  for (size_t i = 0; i < wires.size();) {
    const std::string_view wire = wires[i];
    const Expected e = expect(wires, i, waiting, state);
    // The clock watches for an idle loop from the reader's first look, which is not
    // part of its loop, so until the next byte or millisecond it spins. Timing the
    // line so that the reader starts just before either keeps a run quick without
    // changing what it meets: with nothing waiting, the call comes as the first byte
    // is about to land; with bytes waiting, the last of them lands just before a
    // millisecond ends.
    const size_t early = std::min(waiting, wire.size());
    sim::Nanos sent = board.now();
    if (early > 0) {
      const sim::Nanos landed = sent + early * byte_time;
      sim::Nanos target = (landed / sim::kNsPerMs + 1) * sim::kNsPerMs - 5 * sim::kNsPerUs;
      if (target < landed) target += sim::kNsPerMs;
      sent = target - early * byte_time;
      board.advance_to(sent);
    }
    board.uart().send(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), 9600);
    board.schedule(sent + wire.size() * byte_time + 2 * sim::kNsPerMs, [&follow, c = calls, i] { follow(c, i + 1); });
    board.advance_to(early > 0 ? sent + early * byte_time : sent + byte_time - sim::kNsPerUs);

    bool ended = false;
    try {
      fuzz::gga_sats(count, time_text);
    } catch (const sim::RunEnded&) {
      ended = true;
    }
    ++calls;
    FUZZ_CHECK(host::string_live_allocations() == strings, "String blocks %ld, were %ld, line \"%s\"",
               host::string_live_allocations(), strings, printable(e.line.view()).c_str());
    const std::string_view kept(getGPSData::str.c_str(), getGPSData::str.length());
    FUZZ_CHECK(kept == e.line.view(), "kept \"%s\", expected \"%s\"", printable(kept).c_str(),
               printable(e.line.view()).c_str());
    if (e.fault) {
      const bool blinks = led.size() >= 2 && led[0].second && !led[1].second &&
                          led[1].first - led[0].first >= 300000 && led[1].first - led[0].first < 300500;
      FUZZ_CHECK(ended && blinks, "line \"%s\": no 300 fault (ended %d, %zu LED changes)",
                 printable(e.line.view()).c_str(), ended, led.size());
      break;
    }
    FUZZ_CHECK(!ended && led.empty(), "line \"%s\": the reader did not come back",
               printable(e.line.view()).c_str());
    FUZZ_CHECK(count == e.count, "line \"%s\": count %d, expected %d", printable(e.line.view()).c_str(), count,
               e.count);
    FUZZ_CHECK(memcmp(getGPSData::conTime, e.con_time, sizeof e.con_time) == 0,
               "line \"%s\": time buffer differs", printable(e.line.view()).c_str());
    FUZZ_CHECK(std::string_view(time_text.c_str(), time_text.length()) == e.time.view(), "line \"%s\": time \"%s\"",
               printable(e.line.view()).c_str(),
               printable(std::string_view(time_text.c_str(), time_text.length())).c_str());
    state = e;
    // The next call begins with the first line this one did not read.
    i = e.next;
  }
  fuzz::drop_board();
  return 0;
}
