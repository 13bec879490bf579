/*
 * Turns board events into JSON lines and hands them to a stream, a regular file or a listener. A
 * record function builds one object in line_ between begin_line and end_line, and end_line passes
 * it on to those outputs. record_uart instead gathers bytes in uart_, so the other record
 * functions call flush_uart first, which keeps the lines in time order. Lines for a regular file
 * collect in out_ and reach it through write_out, when a block is full or on flush. The remaining
 * functions parse kind lists and byte sizes and estimate a trace's length.
 */
#include "sim/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {
// Indexed by TraceKind, so the order must follow the enum; the assert below checks the count, not
// the order. The record functions spell their event names out again, so a renamed kind changes in
// both places.
const char* const kKindNames[] = {"power", "gpio", "led", "text", "frame", "i2c",
                                  "uart", "clk0", "pll_reset", "divider", "flash", "diag", "probe"};
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) == static_cast<size_t>(TraceKind::kCount));

void append_number(std::string& out, double v, int decimals) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.*f", decimals, v);
  out += buf;
}

// Decimal, as %u and %d write them; the trace writes millions of them. Into
// a buffer with room for 20 (21 with the sign) characters; returns the end.
char* put_uint(char* at, uint64_t v) {
  // Digits come out lowest first, so the buffer fills from its end. UINT64_MAX has 20 digits, and
  // the do loop still writes one for zero.
  char buf[20];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  const size_t n = static_cast<size_t>(buf + sizeof buf - p);
  memcpy(at, p, n);
  return at + n;
}

char* put_int(char* at, int64_t v) {
  if (v >= 0) return put_uint(at, static_cast<uint64_t>(v));
  *at++ = '-';
  // Negating in unsigned arithmetic gives the right magnitude for INT64_MIN too, where a signed
  // negation would overflow.
  return put_uint(at, 0 - static_cast<uint64_t>(v));
}

// A literal's characters, without its terminating zero.
template <size_t N>
char* put(char* at, const char (&s)[N]) {
  memcpy(at, s, N - 1);
  return at + N - 1;
}

void append_uint(std::string& out, uint64_t v) {
  char buf[20];
  out.append(buf, static_cast<size_t>(put_uint(buf, v) - buf));
}

void append_int(std::string& out, int64_t v) {
  if (v < 0) {
    out += '-';
    append_uint(out, 0 - static_cast<uint64_t>(v));
  } else {
    append_uint(out, static_cast<uint64_t>(v));
  }
}
}  // namespace

const char* trace_kind_name(TraceKind k) { return kKindNames[static_cast<int>(k)]; }

// Bits gather in m and reach *mask only at the end, so an unknown name leaves the caller's mask as
// it was. Empty items are skipped: "led,,text" gives bits 2 and 3, 0x0C, and an empty list gives
// mask 0 and true.
bool parse_trace_kinds(const std::string& list, uint32_t* mask, std::string* bad) {
  uint32_t m = 0;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    std::string name = list.substr(pos, comma - pos);
    if (!name.empty()) {
      bool found = false;
      for (int i = 0; i < static_cast<int>(TraceKind::kCount); ++i) {
        if (name == kKindNames[i]) {
          m |= 1u << i;
          found = true;
        }
      }
      if (!found) {
        *bad = name;
        return false;
      }
    }
    // After the last item comma equals list.size(), so pos becomes size + 1 and the loop ends.
    pos = comma + 1;
  }
  *mask = m;
  return true;
}

void json_append_string(std::string& out, const uint8_t* s, size_t n) {
  out += '"';
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = s[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Bytes outside printable ASCII are written as the code points of the same
      // value, so that every byte printed can be read back exactly: \u00XX.
      static const char kDigits[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 15]};
      out.append(escape, sizeof escape);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void hex_append(std::string& out, const uint8_t* s, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  size_t at = out.size();
  out.resize(at + 2 * n);
  // With n zero this is the address of the string's terminator, which operator[] allows, and the
  // loop leaves it alone.
  char* p = &out[at];
  for (size_t i = 0; i < n; ++i) {
    *p++ = kDigits[s[i] >> 4];
    *p++ = kDigits[s[i] & 15];
  }
}

Trace::~Trace() {
  on_failure_ = nullptr;  // nobody left to tell
  // Writes the pending UART run and the block in out_. The stream is not closed here, but it must
  // still be open.
  flush();
}

void Trace::set_stream(FILE* f) {
  struct stat st;
  if (f && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    // From here on writes bypass stdio, so what it still buffers has to go out first to stay ahead
    // of the trace.
    fflush(f);
    fd_ = fileno(f);
    off_t end = lseek(fd_, 0, SEEK_END);
    // Starting from the length already there means that a failed first block is cut back to the
    // earlier contents, not to an empty file.
    written_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    file_ = nullptr;
  } else {
    file_ = f;
  }
  refresh_wanted();
}

void Trace::write_out() {
  if (fd_ < 0 || out_.empty() || failed_) return;
  size_t done = 0;
  while (done < out_.size()) {
    ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    // Interrupted before any byte was written: try the same remainder again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Whatever of this block got in is cut off again: the file ends on the
      // last line of the block before, a whole one.
      std::string why = strerror(n < 0 ? errno : ENOSPC);
      // The reason was copied above because this call may itself change errno.
      if (ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
        // a device such as /dev/full has no length to cut
      }
      failed_ = true;
      failure_ = why;
      out_.clear();
      // Called last, with failed_ set and out_ empty, so an event recorded from the callback does
      // not start another write to the file.
      if (on_failure_) on_failure_(why);
      return;
    }
    done += static_cast<size_t>(n);
  }
  // Advances only once the whole block is in, which keeps written_ on a line boundary for the
  // truncation above.
  written_ += out_.size();
  out_.clear();
}

// Starts line_ afresh and leaves the object open for the caller's fields; end_line closes it. Time
// is cut to whole microseconds, so 1999 ns is written as 1. The fixed parts and at most 17 digits
// take 30 characters, leaving 34 of the buffer for `ev`.
void Trace::begin_line(Nanos t, const char* ev) {
  // {"t":T,"ev":"EV" in one go; `ev` is one of the kinds' names, a few letters.
  char buf[64];
  char* p = put(buf, "{\"t\":");
  p = put_uint(p, t / kNsPerUs);
  p = put(p, ",\"ev\":\"");
  const size_t n = strlen(ev);
  memcpy(p, ev, n);
  p += n;
  *p++ = '"';
  line_.assign(buf, static_cast<size_t>(p - buf));
}

void Trace::end_line() {
  line_ += "}\n";
  if (file_) fwrite(line_.data(), 1, line_.size(), file_);
  if (fd_ >= 0 && !failed_) {
    // A full trace is some 80 MB an hour: write it in large blocks.
    out_ += line_;
    // Only whole lines are appended to out_, so each block ends on a line end.
    if (out_.size() >= 256 * 1024) write_out();
  }
  // The listener is handed line_ itself, which the next event overwrites: it must copy what it
  // wants to keep and must not record events while reading it.
  if (listener_) listener_(line_);
}

// Writes the gathered run as one event, stamped with the time of its first byte. Does nothing when
// no run is pending.
void Trace::flush_uart() {
  if (!uart_.active) return;
  uart_.active = false;
  begin_line(uart_.t, "uart");
  line_ += uart_.tx ? ",\"dir\":\"tx\",\"hex\":\"" : ",\"dir\":\"rx\",\"hex\":\"";
  hex_append(line_, uart_.bytes.data(), uart_.bytes.size());
  line_ += '"';
  end_line();
  uart_.bytes.clear();
}

void Trace::record_power(Nanos t, bool on, const std::string& classic_font, const std::string& sans_font,
                  bool exact) {
  flush_uart();
  begin_line(t, "power");
  line_ += on ? ",\"on\":true" : ",\"on\":false";
  // Both font names depend on the classic one: if it is empty, neither is written.
  if (on && !classic_font.empty()) {
    line_ += ",\"glcdfont\":";
    json_append_string(line_, reinterpret_cast<const uint8_t*>(classic_font.data()), classic_font.size());
    line_ += ",\"FreeSans9pt7b\":";
    json_append_string(line_, reinterpret_cast<const uint8_t*>(sans_font.data()), sans_font.size());
  }
  if (exact) line_ += ",\"exact\":true";
  end_line();
}

void Trace::record_gpio(Nanos t, int pin, const char* mode, int level) {
  flush_uart();
  begin_line(t, "gpio");
  line_ += ",\"pin\":";
  append_int(line_, pin);
  line_ += ",\"mode\":\"";
  // Goes in unescaped, so `mode` must hold no quotes, backslashes or control characters. The same
  // holds for `font`, `op`, `cls` and `part` below.
  line_ += mode;
  line_ += "\",\"level\":";
  append_int(line_, level);
  end_line();
}

void Trace::record_led(Nanos t, uint8_t r, uint8_t g, uint8_t b) {
  flush_uart();
  begin_line(t, "led");
  const uint8_t rgb[] = {r, g, b};
  line_ += ",\"rgb\":\"#";
  hex_append(line_, rgb, 3);
  line_ += '"';
  end_line();
}

void Trace::record_text(Nanos t, int x, int y, const char* font, int size, const uint8_t* s, size_t n) {
  flush_uart();
  begin_line(t, "text");
  // Holds the fixed text and the numbers, at most 41 characters with 32-bit ints. The font name
  // has no known length, so it goes straight to line_ and the buffer is then reused.
  char buf[64];
  char* p = put(buf, ",\"x\":");
  p = put_int(p, x);
  p = put(p, ",\"y\":");
  p = put_int(p, y);
  p = put(p, ",\"font\":\"");
  line_.append(buf, static_cast<size_t>(p - buf));
  line_ += font;
  p = put(buf, "\",\"size\":");
  p = put_int(p, size);
  p = put(p, ",\"s\":");
  line_.append(buf, static_cast<size_t>(p - buf));
  json_append_string(line_, s, n);
  end_line();
}

void Trace::record_frame(Nanos t, const uint8_t* ram, size_t n, bool on, bool inverted) {
  flush_uart();
  begin_line(t, "frame");
  line_ += ",\"hex\":\"";
  hex_append(line_, ram, n);
  line_ += on ? "\",\"on\":true" : "\",\"on\":false";
  line_ += inverted ? ",\"inverted\":true" : ",\"inverted\":false";
  end_line();
}

// Both byte strings are in every line; a length of zero leaves "" there.
void Trace::record_i2c(Nanos t, uint8_t addr, const uint8_t* w, size_t nw, const uint8_t* r, size_t nr,
                bool ack) {
  flush_uart();
  begin_line(t, "i2c");
  line_ += ",\"addr\":\"";
  hex_append(line_, &addr, 1);
  line_ += "\",\"w\":\"";
  hex_append(line_, w, nw);
  line_ += "\",\"r\":\"";
  hex_append(line_, r, nr);
  line_ += ack ? "\",\"ack\":true" : "\",\"ack\":false";
  end_line();
}

void Trace::record_uart(Nanos t, bool tx, uint8_t byte, Nanos byte_time) {
  // A byte joins the run if it has the same direction and starts no later than the previous byte's
  // end. With a byte time of 100 and a byte at 0, one at 100 joins and one at 101 begins a new
  // event.
  bool continues = uart_.active && uart_.tx == tx && t <= uart_.next_start;
  if (!continues) {
    flush_uart();
    uart_.active = true;
    uart_.tx = tx;
    uart_.t = t;
    uart_.byte_time = byte_time;
  }
  uart_.bytes.push_back(byte);
  uart_.next_start = t + byte_time;
}

void Trace::record_clk0(Nanos t, std::optional<double> hz, const char* invalid, double ref_hz) {
  flush_uart();
  begin_line(t, "clk0");
  line_ += ",\"hz\":";
  // Both `hz` and `invalid` are in every line, as null when there is no value.
  if (hz) {
    append_number(line_, *hz, 3);
  } else {
    line_ += "null";
  }
  line_ += ",\"invalid\":";
  if (invalid) {
    json_append_string(line_, reinterpret_cast<const uint8_t*>(invalid), strlen(invalid));
  } else {
    line_ += "null";
  }
  line_ += ",\"ref_hz\":";
  append_number(line_, ref_hz, 3);
  end_line();
}

void Trace::record_pll_reset(Nanos t, char pll) {
  flush_uart();
  begin_line(t, "pll_reset");
  line_ += ",\"pll\":\"";
  line_ += pll;
  line_ += '"';
  end_line();
}

void Trace::record_divider(Nanos t, double in_hz, double out_hz, double duty, double ref_hz) {
  flush_uart();
  begin_line(t, "divider");
  line_ += ",\"in_hz\":";
  append_number(line_, in_hz, 3);
  line_ += ",\"out_hz\":";
  append_number(line_, out_hz, 3);
  line_ += ",\"duty\":";
  append_number(line_, duty, 4);
  line_ += ",\"ref_hz\":";
  append_number(line_, ref_hz, 3);
  end_line();
}

void Trace::record_flash(Nanos t, const char* op, uint32_t offset, uint32_t len) {
  flush_uart();
  begin_line(t, "flash");
  line_ += ",\"op\":\"";
  line_ += op;
  line_ += "\",\"offset\":";
  append_uint(line_, offset);
  line_ += ",\"len\":";
  append_uint(line_, len);
  end_line();
}

void Trace::record_diag(Nanos t, const char* cls, const char* part, const std::string& what) {
  flush_uart();
  begin_line(t, "diag");
  line_ += ",\"class\":\"";
  line_ += cls;
  line_ += "\",\"part\":\"";
  line_ += part;
  line_ += "\",\"what\":";
  json_append_string(line_, reinterpret_cast<const uint8_t*>(what.data()), what.size());
  end_line();
}

void Trace::record_probe(Nanos t, const Probe& p) {
  flush_uart();
  begin_line(t, "probe");
  // `name` brings its own comma, quotes and colon. A missing value is written as null, so every
  // probe line has the same six keys.
  auto field = [this](const char* name, std::optional<double> v, int decimals) {
    line_ += name;
    if (v) {
      append_number(line_, *v, decimals);
    } else {
      line_ += "null";
    }
  };
  field(",\"vc\":", p.vc_volts, 4);
  field(",\"temp_c\":", p.die_celsius, 2);
  field(",\"ref_hz\":", p.ref_hz, 3);
  field(",\"ref_ppb\":", p.ref_ppb, 3);
  field(",\"clk0_hz\":", p.clk0_hz, 3);
  field(",\"clk0_ppb\":", p.clk0_ppb, 3);
  end_line();
}

void Trace::flush() {
  // Must come first: it may add a line that the two steps below then push out.
  flush_uart();
  if (file_) fflush(file_);
  write_out();
}

namespace {
// Bytes per virtual second of each kind (in TraceKind order), measured in the
// busiest steady state, the frequency editor turned every 300 ms (each step
// pushes the screen), and in monitor mode; the larger of the two, rounded up.
constexpr uint64_t kBytesPerSecond[] = {
    16,     // power
    900,    // gpio
    400,    // led (a fault's blink)
    1100,   // text
    6900,   // frame
    31400,  // i2c
    1000,   // uart
    460,    // clk0
    140,    // pll_reset
    50,     // divider
    50,     // flash
    50,     // diag (rare: a firmware that asks for the impossible)
    200,    // probe (once a second)
};
// A new kind needs a rate here too, at the position of its enum value.
static_assert(sizeof kBytesPerSecond / sizeof kBytesPerSecond[0] == static_cast<size_t>(TraceKind::kCount));
}  // namespace

uint64_t estimate_trace_bytes(Nanos length, uint32_t kinds) {
  uint64_t per_second = 0;
  for (int k = 0; k < static_cast<int>(TraceKind::kCount); ++k) {
    if (kinds & (1u << k)) per_second += kBytesPerSecond[k];
  }
  // The started second counts in full: one hour of i2c alone is 3601 * 31400 = 113071400 bytes.
  const uint64_t s = static_cast<uint64_t>(length / kNsPerSecond) + 1;
  // Saturates instead of wrapping to a small estimate. The test of per_second avoids a division by
  // zero when no kind is chosen.
  if (per_second && s > UINT64_MAX / per_second) return UINT64_MAX;
  return s * per_second;
}

// Returns false and leaves *out alone for a missing number, an unknown unit or a value past 64
// bits. Signs, spaces and fractions are refused: "1.5G" leaves the unit ".5G".
bool parse_byte_size(const std::string& s, uint64_t* out) {
  size_t i = 0;
  uint64_t v = 0;
  while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) {
    // Makes sure that v * 10 + 9 fits, whatever the next digit is.
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(s[i++] - '0');
  }
  if (i == 0) return false;
  std::string unit = s.substr(i);
  if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'b')) unit.pop_back();
  // -1 marks a unit not recognised. K, M, G and T give shifts of 10, 20, 30 and 40, so "4GB"
  // becomes 4 << 30 = 4294967296.
  int shift = unit.empty() ? 0 : -1;
  if (unit.size() == 1) {
    const std::string units = "KMGT";
    size_t u = units.find(static_cast<char>(toupper(static_cast<unsigned char>(unit[0]))));
    if (u != std::string::npos) shift = 10 * static_cast<int>(u + 1);
  }
  if (shift < 0 || (shift && v > (UINT64_MAX >> shift))) return false;
  *out = v << shift;
  return true;
}

std::string byte_size_text(uint64_t b) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
  double v = static_cast<double>(b);
  int u = 0;
  // Stops at EB, the last entry of the table.
  while (v >= 1024 && u < 6) {
    v /= 1024;
    ++u;
  }
  char buf[32];
  // One decimal below 10, none above: 1536 gives "1.5 KB" and 17408 gives "17 KB". Plain bytes
  // have no decimals.
  snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : v < 10 ? "%.1f %s" : "%.0f %s", v, units[u]);
  return buf;
}

}  // namespace sim
