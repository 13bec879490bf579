// The terminal of the interactive simulator: raw keys, the alternate screen, and
// the promise to leave the terminal as it was found, whatever happens.
#pragma once
#include <string>

namespace skyref {

enum class Key { kNone, kLeft, kRight, kUp, kDown, kEnter, kChar };

struct KeyPress {
  Key key = Key::kNone;
  char ch = 0;
};

class Terminal {
 public:
  // False (and *err) when standard input or output is not a terminal.
  bool open(std::string* err);
  void close();
  ~Terminal() { close(); }

  bool size(int* cols, int* rows) const;
  // Reads what keys are waiting (never blocks).
  bool read_key(KeyPress* k);
  void write(const std::string& s) const;

 private:
  bool open_ = false;
  std::string pending_;
};

}  // namespace skyref
