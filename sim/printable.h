// Text from outside (a scenario, a file name, an argument) shown in a message:
// control bytes and bytes that are not UTF-8 are written as \xNN, so that an
// escape sequence cannot reach the terminal and a NUL cannot cut the message.
#pragma once
#include <string>
#include <string_view>

namespace sim {

std::string printable(const std::string& s);
// The same, added to the end of *out (a message put together in one string).
void append_printable(std::string* out, std::string_view s);

}  // namespace sim
