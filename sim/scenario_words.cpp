/*
 * Cuts a line without copying it: the results are views into the caller's text, which must outlive
 * them. Quotes and backslashes stay in the words, and comment stripping and word splitting follow
 * the same quoting rule, so they agree on where quoted text ends.
 */
#include "sim/scenario_words.h"

namespace sim {

namespace {
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::string_view strip_comment(std::string_view line) {
  const char* p = line.data();
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = p[i];
    // Skips the escaped character, so in "a\"#b" the inner quote does not close the text and the #
    // stays.
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '#' && !quoted) {
      return std::string_view(p, i);
    }
  }
  return line;
}

void split_words(std::string_view line, std::vector<ScenarioWord>* words) {
  words->clear();
  const char* p = line.data();
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && is_space(p[i])) ++i;
    if (i >= n) break;
    size_t start = i;
    bool quoted = false;
    // Quotes may open mid-word: a"b c"d is one word, and an unclosed quote runs to the line's end.
    while (i < n && (quoted || !is_space(p[i]))) {
      if (quoted && p[i] == '\\') {
        ++i;
      } else if (p[i] == '"') {
        quoted = !quoted;
      }
      ++i;
    }
    // A backslash that ends a quoted word steps past the line's end.
    words->push_back({std::string_view(p + start, (i < n ? i : n) - start), start});
  }
}

std::string_view trim(std::string_view s) {
  const char* p = s.data();
  size_t a = 0, b = s.size();
  while (a < b && is_space(p[a])) ++a;
  while (b > a && is_space(p[b - 1])) --b;
  return std::string_view(p + a, b - a);
}

}  // namespace sim
