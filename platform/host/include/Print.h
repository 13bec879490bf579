// Anything that text can be printed to: the serial port and the display.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "WString.h"

// Turns text and numbers into bytes and hands them to write, the one place where a derived class
// decides where output goes. Only the single-byte write is pure virtual. A class that overrides a
// write hides the remaining overloads, so it needs `using Print::write` to keep the C string forms
// callable, as the serial port and the drawing kit do.
class Print {
 public:
  virtual ~Print() {}
  virtual size_t write(uint8_t c) = 0;
  // One print call ends up here once with all its bytes.
  virtual size_t write(const uint8_t* buffer, size_t size);
  // Null writes nothing and returns 0, since strlen must not see it. The length stops at the first
  // NUL, so bytes that may contain one need the sized form.
  size_t write(const char* str) { return str ? write(reinterpret_cast<const uint8_t*>(str), strlen(str)) : 0; }
  size_t write(const char* buffer, size_t size) {
    return write(reinterpret_cast<const uint8_t*>(buffer), size);
  }
  virtual int availableForWrite() { return 0; }
  virtual void flush() {}

  size_t print(const char str[]);
  size_t print(char c);
  size_t print(unsigned char n, int base = 10);
  size_t print(int n, int base = 10);
  size_t print(unsigned int n, int base = 10);
  size_t print(long n, int base = 10);
  size_t print(unsigned long n, int base = 10);
  size_t print(double n, int digits = 2);
  size_t print(const arduino::String& s);

  size_t println(void);
  size_t println(const char str[]);
  size_t println(char c);
  size_t println(unsigned char n, int base = 10);
  size_t println(int n, int base = 10);
  size_t println(unsigned int n, int base = 10);
  size_t println(long n, int base = 10);
  size_t println(unsigned long n, int base = 10);
  size_t println(double n, int digits = 2);
  size_t println(const arduino::String& s);

 private:
  // The sign travels apart from the digits because n is unsigned.
  size_t printUnsigned(unsigned long n, int base, bool negative);
};
