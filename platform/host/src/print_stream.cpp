/*
 * Turns text and numbers into bytes for write(), and collects incoming bytes under a time-out. The
 * print() overloads end in write() and return its count; integers get there through
 * printUnsigned() unless the base is 0. On the input side the read functions take their bytes from
 * timedRead(), whose -1 ends them.
 */
#include <Arduino.h>
#include <Print.h>
#include <Stream.h>
#include <stdio.h>

// Stops at the first byte write() refuses, so a result below size tells how many went out.
size_t Print::write(const uint8_t* buffer, size_t size) {
  size_t n = 0;
  while (size--) {
    if (write(*buffer++)) {
      ++n;
    } else {
      break;
    }
  }
  return n;
}

size_t Print::printUnsigned(unsigned long n, int base, bool negative) {
  // Room for base 2, the longest case: one digit per bit, a sign and the terminating zero.
  char buf[8 * sizeof(long) + 2];
  char* p = &buf[sizeof(buf) - 1];
  *p = 0;
  // Base 0 would divide by zero and base 1 would never bring n down to 0.
  if (base < 2) base = 10;
  // Fills the buffer from its end, lowest digit first: 255 in base 16 leaves 15 twice and gives
  // "FF". The body runs once even for 0, which prints "0".
  do {
    unsigned long m = n;
    n /= base;
    char c = static_cast<char>(m - base * n);
    *--p = c < 10 ? c + '0' : c + 'A' - 10;
  } while (n);
  if (negative) *--p = '-';
  return write(p, strlen(p));
}

size_t Print::print(const char str[]) { return write(str); }
size_t Print::print(char c) { return write(reinterpret_cast<const uint8_t*>(&c), 1); }
size_t Print::print(unsigned char n, int base) { return print(static_cast<unsigned long>(n), base); }
size_t Print::print(int n, int base) { return print(static_cast<long>(n), base); }
size_t Print::print(unsigned int n, int base) { return print(static_cast<unsigned long>(n), base); }
size_t Print::print(long n, int base) {
  if (base == 0) return write(static_cast<uint8_t>(n));
  // Subtracting as unsigned keeps the most negative long from overflowing. Other bases get no sign
  // and show the two's complement bits.
  if (base == 10 && n < 0) return printUnsigned(0ul - static_cast<unsigned long>(n), 10, true);
  return printUnsigned(static_cast<unsigned long>(n), base, false);
}
size_t Print::print(unsigned long n, int base) {
  if (base == 0) return write(static_cast<uint8_t>(n));
  return printUnsigned(n, base, false);
}
size_t Print::print(double number, int digits) {
  // The core's print of a double: rounds, then writes digit by digit.
  char buf[64];
  size_t n = 0;
  // These tests come before the range test: a NaN would pass it, and an infinity would print as
  // "ovf".
  if (isnan(number)) return print("nan");
  if (isinf(number)) return print("inf");
  if (number > 4294967040.0 || number < -4294967040.0) return print("ovf");
  if (number < 0.0) {
    buf[n++] = '-';
    number = -number;
  }
  // Half a unit of the last digit is added, then the digits are cut off: 1.999 with 2 digits
  // becomes 2.004 and prints "2.00".
  double rounding = 0.5;
  for (int i = 0; i < digits; ++i) rounding /= 10.0;
  number += rounding;
  unsigned long whole = static_cast<unsigned long>(number);
  double rest = number - static_cast<double>(whole);
  n += static_cast<size_t>(snprintf(buf + n, sizeof buf - n, "%lu", whole));
  if (digits > 0 && n < sizeof buf - 1) buf[n++] = '.';
  while (digits-- > 0 && n < sizeof buf - 1) {
    rest *= 10.0;
    unsigned d = static_cast<unsigned>(rest);
    buf[n++] = static_cast<char>('0' + d);
    rest -= d;
  }
  return write(buf, n);
}
size_t Print::print(const arduino::String& s) {
  return write(reinterpret_cast<const uint8_t*>(s.c_str()), s.length());
}

size_t Print::println(void) { return write("\r\n"); }
size_t Print::println(const char str[]) { return print(str) + println(); }
size_t Print::println(char c) { return print(c) + println(); }
size_t Print::println(unsigned char n, int base) { return print(n, base) + println(); }
size_t Print::println(int n, int base) { return print(n, base) + println(); }
size_t Print::println(unsigned int n, int base) { return print(n, base) + println(); }
size_t Print::println(long n, int base) { return print(n, base) + println(); }
size_t Print::println(unsigned long n, int base) { return print(n, base) + println(); }
size_t Print::println(double n, int digits) { return print(n, digits) + println(); }
size_t Print::println(const arduino::String& s) { return print(s) + println(); }

int Stream::timedRead() {
  unsigned long start = millis();
  // Reads at least once, even with a time-out of 0.
  do {
    int c = read();
    if (c >= 0) return c;
  } while (static_cast<uint32_t>(millis() - start) < timeout_);
  return -1;
}

// The terminator is consumed but not returned. The time-out starts anew for each character.
arduino::String Stream::readStringUntil(char terminator) {
  arduino::String ret;
  int c = timedRead();
  while (c >= 0 && c != static_cast<unsigned char>(terminator)) {
    ret += static_cast<char>(c);
    c = timedRead();
  }
  return ret;
}

arduino::String Stream::readString() {
  arduino::String ret;
  int c = timedRead();
  while (c >= 0) {
    ret += static_cast<char>(c);
    c = timedRead();
  }
  return ret;
}

size_t Stream::readBytes(char* buffer, size_t length) {
  size_t count = 0;
  while (count < length) {
    int c = timedRead();
    if (c < 0) break;
    *buffer++ = static_cast<char>(c);
    ++count;
  }
  return count;
}
