// The core's heap text. Functions that work on the C string (indexOf,
// compareTo, == with a C string, toUpperCase) stop at an embedded NUL; the
// others keep every byte, and two Strings are equal only with equal lengths.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace arduino {

// Owns a run of chars through a pointer, a capacity and a length, with copy and move operations of
// its own so that two objects need not share a buffer. Text grows through the concat overloads,
// which the += operators wrap, and the comparison operators reduce to equals or compareTo. The
// length is stored rather than measured, which is what lets a NUL count as an ordinary byte.
class String {
 public:
  // Left implicit so that a literal can be passed wherever a const String& is expected, as in
  // startsWith("$GP").
  String(const char* cstr = "");
  String(const String& other);
  String(String&& other) noexcept;
  // Explicit from here on, so a number or a single char does not silently become text: `String s =
  // 5;` does not compile, `String s(5);` does.
  explicit String(char c);
  explicit String(unsigned char value, unsigned char base = 10);
  explicit String(int value, unsigned char base = 10);
  explicit String(unsigned int value, unsigned char base = 10);
  explicit String(long value, unsigned char base = 10);
  explicit String(unsigned long value, unsigned char base = 10);
  explicit String(float value, unsigned char decimalPlaces = 2);
  explicit String(double value, unsigned char decimalPlaces = 2);
  ~String();

  String& operator=(const String& rhs);
  String& operator=(String&& rhs) noexcept;
  String& operator=(const char* cstr);

  unsigned int length() const { return len_; }
  // A null buffer_ reads as an empty C string, so callers can pass the result on unchecked.
  // Otherwise the pointer is this object's own storage and must not outlive it.
  const char* c_str() const { return buffer_ ? buffer_ : ""; }

  bool concat(const String& s);
  bool concat(const char* cstr);
  bool concat(const char* cstr, unsigned int length);
  bool concat(char c);
  bool concat(unsigned char num);
  bool concat(int num);
  bool concat(unsigned int num);
  bool concat(long num);
  bool concat(unsigned long num);
  bool concat(float num);
  bool concat(double num);

  // The bool from concat is dropped in each += form; code that has to know whether the append
  // worked must call concat itself.
  String& operator+=(const String& rhs) { concat(rhs); return *this; }
  String& operator+=(const char* cstr) { concat(cstr); return *this; }
  String& operator+=(char c) { concat(c); return *this; }
  String& operator+=(unsigned char num) { concat(num); return *this; }
  String& operator+=(int num) { concat(num); return *this; }
  String& operator+=(unsigned int num) { concat(num); return *this; }
  String& operator+=(long num) { concat(num); return *this; }
  String& operator+=(unsigned long num) { concat(num); return *this; }
  String& operator+=(float num) { concat(num); return *this; }
  String& operator+=(double num) { concat(num); return *this; }

  int compareTo(const String& s) const;
  bool equals(const String& s) const;
  bool equals(const char* cstr) const;
  bool operator==(const String& rhs) const { return equals(rhs); }
  bool operator==(const char* cstr) const { return equals(cstr); }
  bool operator!=(const String& rhs) const { return !equals(rhs); }
  bool operator!=(const char* cstr) const { return !equals(cstr); }
  // Ordering goes through compareTo and equality through equals, so they can disagree after an
  // embedded NUL: for the three bytes a, NUL, b against a, NUL, c, neither < nor > holds, yet !=
  // is true.
  bool operator<(const String& rhs) const { return compareTo(rhs) < 0; }
  bool operator>(const String& rhs) const { return compareTo(rhs) > 0; }
  bool equalsIgnoreCase(const String& s) const;
  bool startsWith(const String& prefix) const;
  bool endsWith(const String& suffix) const;

  char charAt(unsigned int index) const;
  void setCharAt(unsigned int index, char c);
  char operator[](unsigned int index) const;
  // Hands out a reference into the text, so a write through it cannot update len_: storing NUL at
  // index 2 of "abcd" makes c_str() read "ab" while length() stays 4.
  char& operator[](unsigned int index);
  void getBytes(unsigned char* buf, unsigned int bufsize, unsigned int index = 0) const;
  void toCharArray(char* buf, unsigned int bufsize, unsigned int index = 0) const {
    getBytes(reinterpret_cast<unsigned char*>(buf), bufsize, index);
  }

  int indexOf(char ch) const;
  int indexOf(char ch, unsigned int fromIndex) const;
  int indexOf(const String& s) const;
  int indexOf(const String& s, unsigned int fromIndex) const;
  int lastIndexOf(char ch) const;
  // The stored length serves as the exclusive end, so on "abcdef" substring(2) is substring(2, 6)
  // and gives "cdef".
  String substring(unsigned int beginIndex) const { return substring(beginIndex, len_); }
  String substring(unsigned int beginIndex, unsigned int endIndex) const;

  void trim();
  void toUpperCase();
  void toLowerCase();
  long toInt() const;
  float toFloat() const;
  double toDouble() const;

 private:
  bool reserve(unsigned int size);
  void assign(const char* data, unsigned int length);
  void release();

  // May be null, a state c_str() allows for; code that uses the pointer directly has to allow for
  // it too.
  char* buffer_ = nullptr;
  unsigned int capacity_ = 0;
  unsigned int len_ = 0;
};

// Free functions, so that a C string can stand on the left. The result is a new String and both
// operands stay unchanged, so a chain such as a + b + c makes an intermediate String for a + b,
// where += appends to the existing object.
String operator+(const String& lhs, const String& rhs);
String operator+(const String& lhs, const char* rhs);
String operator+(const char* lhs, const String& rhs);
// A char appends its byte; the other numbers their decimal text (two decimals
// for float and double), as concat does.
String operator+(const String& lhs, char rhs);
String operator+(const String& lhs, unsigned char rhs);
String operator+(const String& lhs, int rhs);
String operator+(const String& lhs, unsigned int rhs);
String operator+(const String& lhs, long rhs);
String operator+(const String& lhs, unsigned long rhs);
String operator+(const String& lhs, float rhs);
String operator+(const String& lhs, double rhs);

}  // namespace arduino
