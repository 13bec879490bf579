// Names for parameterised test cases, made from a case's description.
#pragma once
#include <cctype>
#include <string>

namespace test {

// "a NAK, then ACK" -> "a_NAK_then_ACK": letters and digits kept, every other
// run of characters one underscore.
inline std::string case_name(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    if (isalnum(static_cast<unsigned char>(*p))) {
      out += *p;
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

}  // namespace test
