// How a scenario file's lines are cut: the comment off, then words, quoted text
// staying one word. The parser reads every byte of a file through these.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace sim {

// A word of a line and the offset where it begins.
struct ScenarioWord {
  std::string_view text;
  size_t at;
};

// The line up to its comment, if any (a # outside quotes).
std::string_view strip_comment(std::string_view line);
// The line's words, into *words (cleared first).
void split_words(std::string_view line, std::vector<ScenarioWord>* words);
// Without the spaces (the C locale's) at either end.
std::string_view trim(std::string_view s);

}  // namespace sim
