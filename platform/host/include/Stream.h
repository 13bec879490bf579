// A source of bytes that can be read with a time-out.
#pragma once
#include "Print.h"
#include "WString.h"

class Stream : public Print {
 public:
  virtual int available() = 0;
  virtual int read() = 0;
  virtual int peek() = 0;

  void setTimeout(unsigned long timeout) { timeout_ = timeout; }
  unsigned long getTimeout() const { return timeout_; }
  // Reads until `terminator` (consumed, not stored) or until no byte came within
  // the time-out; every other byte, NUL too, is kept.
  arduino::String readStringUntil(char terminator);
  arduino::String readString();
  size_t readBytes(char* buffer, size_t length);
  size_t readBytes(uint8_t* buffer, size_t length) { return readBytes(reinterpret_cast<char*>(buffer), length); }

 protected:
  // Virtual in our platform only, so that Serial1 can wait on the board its own way.
  virtual int timedRead();
  unsigned long timeout_ = 1000;
};
