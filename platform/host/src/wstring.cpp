/*
 * Implements the host's String as one heap block with a length and a capacity, where a string that
 * has never been given text may hold no block at all. Copies, plain assignments, substrings and
 * trims go through assign, and appended text goes through the two-argument concat; both get room
 * from reserve. Numbers are first written as text into a stack buffer by the two format functions
 * and then handled as ordinary text. Lengths are counted, so a NUL can sit inside a string, but
 * the comparisons and searches built on C string functions stop at it.
 */
#include <WString.h>

#include <ctype.h>
#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/diagnostics.h"

namespace {
// Counts the strings that own a block, not calls to malloc: reserve adds one only for a string's
// first block, release takes one off, and moves hand the block over without touching the count.
long g_live_allocations = 0;

// The decimal text of a value in a base from 2 to 16.
unsigned format_unsigned(char* out, unsigned long long v, unsigned base, bool negative) {
  // Base 2 is the longest case, 64 digits for a full unsigned long long; the callers' buffers of
  // the same size then also hold the sign and the NUL.
  char tmp[72];
  unsigned n = 0;
  if (base < 2 || base > 16) base = 10;
  // Digits come out lowest first and are copied back in reverse: 12 with a sign leaves '2', '1' in
  // tmp and "-12" in out. Testing at the end lets zero still yield one digit.
  do {
    unsigned d = static_cast<unsigned>(v % base);
    tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    v /= base;
  } while (v);
  unsigned len = 0;
  if (negative) out[len++] = '-';
  while (n) out[len++] = tmp[--n];
  out[len] = 0;
  return len;
}

// The core's own float conversion: round half away from zero at the last
// decimal, then write the digits one by one.
void format_double(char* out, double value, unsigned char decimals) {
  // This limit and the cap of 40 integer digits below keep the text, with sign, point and NUL,
  // within the callers' 64 bytes.
  if (decimals > 10) decimals = 10;
  unsigned width = decimals + 2u;
  if (isnan(value)) {
    strcpy(out, "nan");
    return;
  }
  if (isinf(value)) {
    strcpy(out, "inf");
    return;
  }
  bool negative = value < 0;
  double x = fabs(value);
  // 1 / (2 * 10^decimals) in one division, as the core does: halving ten by ten
  // drifts from it by an ulp from six decimals on.
  double power = 1.0;
  for (unsigned i = 0; i < decimals; ++i) power *= 10.0;
  // Rounding comes before the integer digits are counted, since it can add one: 9.996 at two
  // decimals becomes 10.001, so n is 2 and the text is "10.00".
  x += 1.0 / (2.0 * power);
  unsigned n = 1;
  double p = 10.0;
  while (p <= x && n < 40) {
    ++n;
    p *= 10.0;
  }
  // Lifts x by a hair so that the division and the repeated multiplying by ten are less likely to
  // leave a digit just under its true value, which the truncating cast would print one too low.
  x *= 1.0 + DBL_EPSILON;
  double scale = 1.0;
  for (unsigned i = 1; i < n; ++i) scale *= 10.0;
  x /= scale;
  unsigned len = (negative ? 1 : 0) + n + (decimals ? 1 + decimals : 0);
  unsigned pos = 0;
  // Pads on the left to decimals + 2 characters. With decimals the text is that long already, so
  // this shows only at zero decimals: 5 becomes " 5", while -5 and 12 get no space.
  for (unsigned i = len; i < width; ++i) out[pos++] = ' ';
  if (negative) out[pos++] = '-';
  for (unsigned i = 0; i < n + decimals; ++i) {
    int d = static_cast<int>(x);
    // Past the 40-digit cap the scaled x can be 10 or more; the clamps keep each output a decimal
    // digit.
    if (d > 9) d = 9;
    if (d < 0) d = 0;
    out[pos++] = static_cast<char>('0' + d);
    x -= d;
    x *= 10.0;
    if (i + 1 == n && decimals) out[pos++] = '.';
  }
  out[pos] = 0;
}
}  // namespace

namespace host {
long string_live_allocations() { return g_live_allocations; }
}  // namespace host

namespace arduino {

// Makes room for size characters plus the NUL, keeping the text. On failure the old block and text
// stay as they were, which concat relies on. A larger block moves the text, so pointers into the
// old one become invalid.
bool String::reserve(unsigned int size) {
  // The buffer test matters for size 0: a string without a block must still get one, because
  // assign writes the NUL straight after.
  if (buffer_ && capacity_ >= size) return true;
  unsigned int cap = size < 15 ? 15 : size;
  // A string grown a character at a time (a line read from the receiver) takes
  // twice its room, not one byte more each time: the blocks it holds are the
  // same (host::string_live_allocations), the copies fewer.
  if (buffer_ && capacity_ <= UINT_MAX / 2 && cap < 2 * capacity_) cap = 2 * capacity_;
  char* p = static_cast<char*>(malloc(cap + 1));
  if (!p) return false;
  if (buffer_) {
    memcpy(p, buffer_, len_ + 1);
    free(buffer_);
  } else {
    ++g_live_allocations;
    p[0] = 0;
  }
  buffer_ = p;
  capacity_ = cap;
  return true;
}

// Returns the string to the state without a block; calling it again is harmless, since the count
// drops only when a block was held.
void String::release() {
  if (buffer_) {
    free(buffer_);
    --g_live_allocations;
  }
  buffer_ = nullptr;
  capacity_ = 0;
  len_ = 0;
}

// Replaces the text with length characters, embedded NULs included. If memory runs out the string
// ends up empty and nothing is reported to the caller.
void String::assign(const char* data, unsigned int length) {
  if (!reserve(length)) {
    release();
    return;
  }
  // The data may lie in this string's own buffer, as in trim. Such a part is never longer than the
  // capacity, so reserve does not move the block, but the ranges can overlap.
  memmove(buffer_, data, length);
  buffer_[length] = 0;
  len_ = length;
}

String::String(const char* cstr) {
  if (cstr) assign(cstr, static_cast<unsigned>(strlen(cstr)));
}
String::String(const String& other) { assign(other.c_str(), other.len_); }
String::String(String&& other) noexcept
    : buffer_(other.buffer_), capacity_(other.capacity_), len_(other.len_) {
  // The source must forget the block, or both destructors would free it.
  other.buffer_ = nullptr;
  other.capacity_ = 0;
  other.len_ = 0;
}
String::String(char c) {
  char buf[2] = {c, 0};
  // Measured with strlen, so a NUL character gives an empty string, whereas concat(char) appends
  // the NUL and counts it.
  assign(buf, static_cast<unsigned>(strlen(buf)));
}
String::String(unsigned char value, unsigned char base) {
  char buf[72];
  assign(buf, format_unsigned(buf, value, base, false));
}
String::String(int value, unsigned char base) {
  char buf[72];
  bool neg = value < 0 && base == 10;
  // Negating in unsigned long long avoids overflow at the lowest int: -2147483648 gives the
  // magnitude 2147483648. Only base 10 gets a minus sign; other bases show the two's complement
  // bits, so -1 in base 16 is "ffffffff".
  unsigned long long mag = neg ? 0ull - static_cast<unsigned long long>(static_cast<long long>(value))
                               : static_cast<unsigned int>(value);
  assign(buf, format_unsigned(buf, mag, base, neg));
}
String::String(unsigned int value, unsigned char base) {
  char buf[72];
  assign(buf, format_unsigned(buf, value, base, false));
}
String::String(long value, unsigned char base) {
  char buf[72];
  bool neg = value < 0 && base == 10;
  unsigned long long mag = neg ? 0ull - static_cast<unsigned long long>(value)
                               : static_cast<unsigned long>(value);
  assign(buf, format_unsigned(buf, mag, base, neg));
}
String::String(unsigned long value, unsigned char base) {
  char buf[72];
  assign(buf, format_unsigned(buf, value, base, false));
}
String::String(float value, unsigned char decimalPlaces) {
  char buf[64];
  format_double(buf, value, decimalPlaces);
  assign(buf, static_cast<unsigned>(strlen(buf)));
}
String::String(double value, unsigned char decimalPlaces) {
  char buf[64];
  format_double(buf, value, decimalPlaces);
  assign(buf, static_cast<unsigned>(strlen(buf)));
}
String::~String() { release(); }

String& String::operator=(const String& rhs) {
  if (this != &rhs) assign(rhs.c_str(), rhs.len_);
  return *this;
}
String& String::operator=(String&& rhs) noexcept {
  if (this != &rhs) {
    // Frees the block held so far before taking over the other one, which keeps the live count
    // right. The self test above stops a string from freeing the block it is about to adopt.
    release();
    buffer_ = rhs.buffer_;
    capacity_ = rhs.capacity_;
    len_ = rhs.len_;
    rhs.buffer_ = nullptr;
    rhs.capacity_ = 0;
    rhs.len_ = 0;
  }
  return *this;
}
String& String::operator=(const char* cstr) {
  if (cstr) {
    assign(cstr, static_cast<unsigned>(strlen(cstr)));
  } else {
    // Assigning null drops the block, while assigning "" keeps one with length 0.
    release();
  }
  return *this;
}

// Appends length characters; the other overloads end here. A null source fails, a zero length
// succeeds without allocating, and when reserve fails the text is left unchanged.
bool String::concat(const char* cstr, unsigned int length) {
  if (!cstr) return false;
  if (length == 0) return true;
  unsigned int newlen = len_ + length;
  // The source may be this string's own buffer.
  if (buffer_ && cstr >= buffer_ && cstr < buffer_ + len_ + 1) {
    // Remembered as an offset because reserve may free the block cstr points into; afterwards the
    // source is found again in the new one.
    unsigned int offset = static_cast<unsigned>(cstr - buffer_);
    if (!reserve(newlen)) return false;
    memmove(buffer_ + len_, buffer_ + offset, length);
  } else {
    if (!reserve(newlen)) return false;
    memcpy(buffer_ + len_, cstr, length);
  }
  len_ = newlen;
  buffer_[len_] = 0;
  return true;
}
bool String::concat(const String& s) { return concat(s.c_str(), s.len_); }
bool String::concat(const char* cstr) {
  return cstr ? concat(cstr, static_cast<unsigned>(strlen(cstr))) : false;
}
bool String::concat(char c) { return concat(&c, 1); }
bool String::concat(unsigned char num) { return concat(String(num)); }
bool String::concat(int num) { return concat(String(num)); }
bool String::concat(unsigned int num) { return concat(String(num)); }
bool String::concat(long num) { return concat(String(num)); }
bool String::concat(unsigned long num) { return concat(String(num)); }
bool String::concat(float num) { return concat(String(num)); }
bool String::concat(double num) { return concat(String(num)); }

int String::compareTo(const String& s) const { return strcmp(c_str(), s.c_str()); }
// A String with an embedded NUL is not equal to its prefix.
bool String::equals(const String& s) const { return len_ == s.len_ && compareTo(s) == 0; }
// Null counts as the empty text, so an empty string equals it.
bool String::equals(const char* cstr) const { return strcmp(c_str(), cstr ? cstr : "") == 0; }
bool String::equalsIgnoreCase(const String& s) const { return strcasecmp(c_str(), s.c_str()) == 0; }
bool String::startsWith(const String& prefix) const {
  return prefix.len_ <= len_ && strncmp(c_str(), prefix.c_str(), prefix.len_) == 0;
}
// The length test comes first because len_ - suffix.len_ is unsigned and would wrap for a longer
// suffix.
bool String::endsWith(const String& suffix) const {
  return suffix.len_ <= len_ && strcmp(c_str() + len_ - suffix.len_, suffix.c_str()) == 0;
}

char String::charAt(unsigned int index) const { return index < len_ ? buffer_[index] : 0; }
void String::setCharAt(unsigned int index, char c) {
  if (index < len_) buffer_[index] = c;
}
char String::operator[](unsigned int index) const { return charAt(index); }
// The reference points into the block, so it lasts only until the string reallocates or is
// released. An index past the end yields a shared spare character, reset to NUL at each such call,
// so writes there never reach the text.
char& String::operator[](unsigned int index) {
  static char dummy;
  if (index >= len_) {
    dummy = 0;
    return dummy;
  }
  return buffer_[index];
}

// bufsize includes the closing NUL: for "hello" with bufsize 4 and index 1, n is 3 and the buffer
// receives "ell".
void String::getBytes(unsigned char* buf, unsigned int bufsize, unsigned int index) const {
  if (!buf || bufsize == 0) return;
  if (index >= len_) {
    buf[0] = 0;
    return;
  }
  unsigned int n = bufsize - 1;
  if (n > len_ - index) n = len_ - index;
  // A C string copy: what follows an embedded NUL becomes NUL too.
  strncpy(reinterpret_cast<char*>(buf), buffer_ + index, n);
  buf[n] = 0;
}

int String::indexOf(char ch) const { return indexOf(ch, 0); }
int String::indexOf(char ch, unsigned int fromIndex) const {
  // Also covers a string without a block, whose length is 0, so strchr never gets a null pointer.
  // Even an empty search text is not found in an empty string.
  if (fromIndex >= len_) return -1;
  const char* p = strchr(buffer_ + fromIndex, ch);
  return p ? static_cast<int>(p - buffer_) : -1;
}
int String::indexOf(const String& s) const { return indexOf(s, 0); }
int String::indexOf(const String& s, unsigned int fromIndex) const {
  if (fromIndex >= len_) return -1;
  const char* p = strstr(buffer_ + fromIndex, s.c_str());
  return p ? static_cast<int>(p - buffer_) : -1;
}
int String::lastIndexOf(char ch) const {
  if (!len_) return -1;
  const char* p = strrchr(buffer_, ch);
  return p ? static_cast<int>(p - buffer_) : -1;
}

// Takes the characters from left up to but not including right, in either order of the arguments:
// "abcdef" with 4 and 1 gives "bcd". A right end past the text is cut to its length, and a start
// past it gives an empty string.
String String::substring(unsigned int left, unsigned int right) const {
  if (left > right) {
    unsigned int t = left;
    left = right;
    right = t;
  }
  String out;
  if (left >= len_) return out;
  if (right > len_) right = len_;
  out.assign(buffer_ + left, right - left);
  return out;
}

void String::trim() {
  if (!len_) return;
  unsigned int a = 0, b = len_;
  while (a < b && isspace(static_cast<unsigned char>(buffer_[a]))) ++a;
  while (b > a && isspace(static_cast<unsigned char>(buffer_[b - 1]))) --b;
  // For "  ab " a is 2 and b is 4, so two characters move to the front. Text of white space alone
  // leaves a equal to b and becomes empty, with the block kept.
  assign(buffer_ + a, b - a);
}
// Both stop at the first NUL, as the core's walk along the C string does.
void String::toUpperCase() {
  for (unsigned i = 0; i < len_ && buffer_[i]; ++i)
    buffer_[i] = static_cast<char>(toupper(static_cast<unsigned char>(buffer_[i])));
}
void String::toLowerCase() {
  for (unsigned i = 0; i < len_ && buffer_[i]; ++i)
    buffer_[i] = static_cast<char>(tolower(static_cast<unsigned char>(buffer_[i])));
}

long String::toInt() const {
  // The board's long is 32 bits: a value beyond it stops at the nearest limit.
  const char* p = c_str();
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  long long v = 0;
  while (isdigit(static_cast<unsigned char>(*p))) {
    // Stops adding digits once v is past 2147483648, so a long run of digits cannot overflow v yet
    // is still read over. The bound lies one above INT32_MAX to let -2147483648 come out exactly;
    // 99999999999 stops at 9999999999 and is then limited to 2147483647.
    if (v <= 2147483648ll) v = v * 10 + (*p - '0');
    ++p;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<long>(v);
}
float String::toFloat() const { return static_cast<float>(toDouble()); }
// Text that does not start with a number gives 0, the same as a real zero.
double String::toDouble() const { return atof(c_str()); }

String operator+(const String& lhs, const String& rhs) {
  String s(lhs);
  s.concat(rhs);
  return s;
}
String operator+(const String& lhs, const char* rhs) {
  String s(lhs);
  // A null right side makes concat fail, and as its result is not looked at, the sum is just a
  // copy of the left side.
  s.concat(rhs);
  return s;
}
String operator+(const char* lhs, const String& rhs) {
  String s(lhs);
  s.concat(rhs);
  return s;
}
// Every sum is a copy of the left side with the right side concatenated.
template <typename T>
static String sum(const String& lhs, T rhs) {
  String s(lhs);
  // The type of rhs picks the concat overload: a char is appended as itself, an unsigned char as a
  // formatted number.
  s.concat(rhs);
  return s;
}
String operator+(const String& lhs, char rhs) { return sum(lhs, rhs); }
String operator+(const String& lhs, unsigned char rhs) { return sum(lhs, rhs); }
String operator+(const String& lhs, int rhs) { return sum(lhs, rhs); }
String operator+(const String& lhs, unsigned int rhs) { return sum(lhs, rhs); }
String operator+(const String& lhs, long rhs) { return sum(lhs, rhs); }
String operator+(const String& lhs, unsigned long rhs) { return sum(lhs, rhs); }
String operator+(const String& lhs, float rhs) { return sum(lhs, rhs); }
String operator+(const String& lhs, double rhs) { return sum(lhs, rhs); }

}  // namespace arduino
