#include "sim/printable.h"


namespace sim {

namespace {
// The length of the well-formed UTF-8 character at `i` that is no control
// character (C1 controls, U+0080..U+009F, are escaped like C0), or 0.
size_t utf8_char(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  }
  if (n == 2 && c == 0xC2 && b(i + 1) < 0xA0) return 0;   // C1 controls
  if (n == 3 && c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
  if (n == 3 && c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogates
  if (n == 4 && c == 0xF0 && b(i + 1) < 0x90) return 0;   // overlong
  if (n == 4 && c == 0xF4 && b(i + 1) >= 0x90) return 0;  // above U+10FFFF
  return n;
}
}  // namespace

void append_printable(std::string* out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  // Written in place: room for every byte escaped, then cut to what was written.
  const size_t start = out->size();
  out->resize(start + 4 * n);
  char* const first = out->data();
  char* o = first + start;
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x7F) {
      *o++ = static_cast<char>(c);
      ++i;
      continue;
    }
    if (size_t k = c >= 0x80 ? utf8_char(s, i) : 0) {
      for (const size_t e = i + k; i < e; ++i) *o++ = static_cast<char>(p[i]);
      continue;
    }
    o[0] = '\\';
    o[1] = 'x';
    o[2] = kHex[c >> 4];
    o[3] = kHex[c & 15];
    o += 4;
    ++i;
  }
  out->resize(static_cast<size_t>(o - first));
}

std::string printable(const std::string& s) {
  std::string out;
  append_printable(&out, s);
  return out;
}

}  // namespace sim
