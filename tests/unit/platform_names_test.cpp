// Every public name the platform headers declare (what app/ can reach) is
// described in docs/platform.md, so a name added to a header without saying
// what the firmware may rely on fails here. The headers are read as text: a
// small reader for the plain declarations they hold, not a C++ parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Two levels up from the test data folder. The documentation and the platform headers are both
// looked up from here.
const fs::path kRoot = fs::path(SKYREF_TEST_DATA) / ".." / "..";

// A file that cannot be opened gives an empty string and no error, so a caller that needs the file
// must check for that, as the test on the documentation does.
std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string strip_comments(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "//") == 0) {
      // The newline itself stays in the text, since `preprocess` works line by line: losing it
      // would join the next line, perhaps a directive, to this one. A comment that never ends
      // drops the rest of the text.
      i = s.find('\n', i);
      if (i == std::string::npos) break;
    } else if (s.compare(i, 2, "/*") == 0) {
      i = s.find("*/", i);
      if (i == std::string::npos) break;
      i += 2;
    } else if (s[i] == '"') {  // a string literal stays, comment markers in it included
      size_t j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      // The loop above steps over a backslash together with the character after it, so an escaped
      // quote does not end the literal. The copy includes both quotes.
      out.append(s, i, j + 1 - i);
      i = j + 1;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Drops the blocks only our PC build sees (#ifdef SKYREF_HOST ... #endif) and
// every preprocessor line, keeping the names #define gives.
std::string preprocess(const std::string& s, std::set<std::string>* names) {
  std::istringstream in(s);
  std::string out, line;
  int host_depth = 0;
  static const std::regex define(R"(^\s*#\s*define\s+([A-Za-z_]\w*))"), directive_re(R"(^\s*#)"),
      if_re(R"(^\s*#\s*if)"), endif_re(R"(^\s*#\s*endif)"), host_re(R"(^\s*#\s*ifdef\s+SKYREF_HOST\b)");
  while (std::getline(in, line)) {
    std::smatch m;
    const bool directive = std::regex_search(line, directive_re);
    if (host_depth > 0) {
      // Conditionals nested in a skipped block are counted, so that the first inner `#endif` does
      // not end the skipping. The pattern matches `#if`, `#ifdef` and `#ifndef` alike.
      if (directive && std::regex_search(line, if_re)) ++host_depth;
      if (directive && std::regex_search(line, endif_re)) --host_depth;
      continue;
    }
    if (directive && std::regex_search(line, host_re)) {
      host_depth = 1;
      continue;
    }
    if (directive && std::regex_search(line, m, define)) names->insert(m[1]);
    // Only the directive lines go. Code under any other condition is kept, so names from all its
    // branches are collected.
    if (!directive) out += line + "\n";
  }
  return out;
}

// Removes what follows `private:` or `protected:` up to the next `public:` or
// the end of the class.
std::string drop_private(const std::string& s) {
  std::string out;
  static const std::regex label(R"(\b(private|protected)\s*:)");
  size_t i = 0;
  std::smatch m;
  std::string rest;
  while (true) {
    rest = s.substr(i);
    if (!std::regex_search(rest, m, label)) break;
    out += rest.substr(0, static_cast<size_t>(m.position(0)));
    size_t j = i + static_cast<size_t>(m.position(0) + m.length(0));
    int depth = 0;
    for (; j < s.size(); ++j) {
      // Braces are counted from the label on. A `}` at depth 0 is the end of the class itself, and
      // a `public:` counts only at depth 0, so one inside a nested type does not end the private
      // part.
      if (s[j] == '{') ++depth;
      if (s[j] == '}') {
        if (depth == 0) break;
        --depth;
      }
      if (depth == 0 && s.compare(j, 7, "public:") == 0) break;
    }
    // Continues at the closing brace or the `public:` that stopped the scan, so both stay in the
    // output and the braces still balance for `public_names`.
    i = j;
  }
  return out + s.substr(i);
}

// Words that may stand where a name is looked for but are not names. Ordinary types such as `int`
// are absent, so callers rule those out by position or by counting words.
bool is_keyword(const std::string& w) {
  static const std::set<std::string> k = {"const", "volatile", "PROGMEM", "override", "noexcept", "explicit",
                                          "virtual", "static", "inline", "unsigned", "signed", "typedef",
                                          "struct", "class", "enum", "public", "operator", "return", "void"};
  return k.count(w) != 0;
}

std::vector<std::string> identifiers(const std::string& s) {
  std::vector<std::string> out;
  // A name must start the text or follow a character that cannot be part of one, so the `x1F` in
  // `0x1F` is not taken. Headers and documentation are both split this way, which makes the two
  // sets comparable.
  static const std::regex id(R"((^|[^\w])([A-Za-z_]\w*))");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), id); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[2]);
  }
  return out;
}

std::set<std::string> public_names(const fs::path& header) {
  std::set<std::string> names;
  // The order of the stages matters: comments go first, so that words in them cannot pass for
  // labels or declarations, then directives, then private parts. Enum and function bodies go last,
  // before the text is cut into statements.
  std::string s = preprocess(strip_comments(slurp(header)), &names);
  s = drop_private(s);
  // Enumerators, then the enum's body goes.
  static const std::regex enum_body(R"(\benum\b[^{;]*\{([^}]+)\})");
  std::smatch m;
  while (std::regex_search(s, m, enum_body)) {
    std::stringstream items(m[1].str());
    for (std::string item; std::getline(items, item, ',');) {
      // The first identifier of each item is the enumerator; what follows `=` is ignored, so `LOW
      // = 0` gives LOW.
      auto ids = identifiers(item);
      if (!ids.empty()) names.insert(ids.front());
    }
    const std::string whole = m[0].str();
    // The body is replaced by empty braces. The pattern needs at least one character between them,
    // so this enum cannot match again and the loop ends.
    s = m.prefix().str() + whole.substr(0, whole.find('{')) + "{}" + m.suffix().str();
  }
  // Bodies of inline functions and constructors' initialiser lists.
  static const std::regex body(R"(\)\s*((const|override|noexcept)\s*)*(:[^;{]*)?\{[^{}]*\})");
  // The pattern takes only bodies without inner braces, so nesting is removed from the inside out.
  // `f() { if (x) { y(); } }` becomes `f() { if (x); }` and then `f();`, and the loop stops once a
  // pass changes nothing.
  for (std::string before; before != s;) {
    before = s;
    s = std::regex_replace(s, body, ");");
  }
  // Each declaration: a function's name before its '(', a type's name after
  // its keyword, a variable's, field's or typedef's last name.
  std::string statement;
  auto take = [&](std::string st) {
    static const std::regex access(R"(\b(public|private|protected)\s*:)");
    st = std::regex_replace(st, access, " ");
    auto ids = identifiers(st);
    if (ids.empty() || ids[0] == "using" || ids[0] == "namespace" || ids[0] == "template") return;
    size_t paren = st.find('(');
    // A statement with a parenthesis counts as a function: only the word right before the first
    // `(` is taken, so `void pinMode(int pin, int mode)` gives pinMode and no parameter names.
    // Conversion operators have no name to document and are passed over.
    if (paren != std::string::npos) {
      auto before = identifiers(st.substr(0, paren));
      if (!before.empty() && !is_keyword(before.back()) &&
          st.substr(0, paren).find("operator") == std::string::npos) {
        names.insert(before.back());
      }
      return;
    }
    for (size_t i = 0; i + 1 < ids.size(); ++i) {
      if (ids[i] == "class" || ids[i] == "struct" || ids[i] == "enum") {
        // In `enum class Mode` the name comes one word later. Returning after it keeps base
        // classes out, so `class Thing : public Base` gives only Thing.
        size_t n = ids[i + 1] == "class" ? i + 2 : i + 1;
        if (n < ids.size() && !is_keyword(ids[n])) names.insert(ids[n]);
        return;
      }
    }
    std::stringstream parts(st);
    for (std::string part; std::getline(parts, part, ',');) {
      // Cutting at `=` and `[` leaves the name as the last word: `static const int kLimit = 3`
      // ends in kLimit. Outside a typedef at least two words are needed, a type and a name, so a
      // stray single word is not reported.
      part = part.substr(0, part.find('='));
      part = part.substr(0, part.find('['));
      auto p = identifiers(part);
      while (!p.empty() && is_keyword(p.back())) p.pop_back();
      if (p.size() >= 2 || ids[0] == "typedef") {
        if (!p.empty()) names.insert(p.back());
      }
    }
  };
  // The name after a typedef's braces closes it: `typedef struct { ... } Glyph;`.
  std::vector<bool> opened_by_typedef;
  bool typedef_name_next = false;
  for (char c : s) {
    if (c != ';' && c != '{' && c != '}') {
      statement += c;
      continue;
    }
    // This statement follows the closing brace of a typedef. For `typedef struct { ... } Glyph;`
    // it is just `Glyph`, which `take` would drop as a single word.
    if (typedef_name_next) {
      auto ids = identifiers(statement);
      if (!ids.empty()) names.insert(ids.back());
      typedef_name_next = false;
    } else {
      take(statement);
    }
    // Braces nest, so a stack remembers for each open one whether a typedef opened it. Members
    // between the braces still go through `take`, which is how the fields of a struct are found.
    if (c == '{') {
      auto ids = identifiers(statement);
      opened_by_typedef.push_back(!ids.empty() && ids[0] == "typedef");
    } else if (c == '}' && !opened_by_typedef.empty()) {
      typedef_name_next = opened_by_typedef.back();
      opened_by_typedef.pop_back();
    }
    statement.clear();
  }
  return names;
}

TEST(PlatformNames, EveryPublicNameOfThePlatformHeadersIsInDocsPlatformMd) {
  const std::string doc = slurp(kRoot / "docs" / "platform.md");
  ASSERT_FALSE(doc.empty()) << "docs/platform.md is missing";
  std::vector<fs::path> headers;
  for (const auto& e : fs::recursive_directory_iterator(kRoot / "platform" / "host" / "include")) {
    const fs::path rel = fs::relative(e.path(), kRoot / "platform" / "host" / "include");
    // Headers under the `host` folder of the include tree are left out; the rest count as what the
    // firmware can reach.
    if (e.is_regular_file() && e.path().extension() == ".h" && *rel.begin() != "host") headers.push_back(e.path());
  }
  // This lower bound, like the one on `checked` at the end, keeps the test from passing when the
  // folder is nearly empty or the reader finds next to nothing.
  ASSERT_GT(headers.size(), 10u);
  const std::vector<std::string> words = identifiers(doc);
  const std::set<std::string> in_doc(words.begin(), words.end());
  int checked = 0;
  for (const fs::path& h : headers) {
    for (const std::string& name : public_names(h)) {
      ++checked;
      EXPECT_TRUE(in_doc.count(name)) << name << " (" << fs::relative(h, kRoot).string()
                                      << ") is not in docs/platform.md";
    }
  }
  EXPECT_GT(checked, 100);
}

// The reader itself, on a header that has each form it must see through.
TEST(PlatformNames, TheReaderFindsEachFormOfDeclarationAndSkipsPrivateOnes) {
  const fs::path p = fs::path(testing::TempDir()) / "platform_names_sample.h";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // `public_names` opens the file.
  std::ofstream(p) << R"(#pragma once
#define ANSWER 42
typedef unsigned int uint;
typedef enum { LOW = 0, HIGH = 1 } PinStatus;
enum class Mode { FAST = 1, SLOW };
typedef struct { uint8_t width; int8_t xOffset; } Glyph;
void pinMode(int pin, int mode);
inline int twice(int x) { return 2 * x; }
class Thing : public Base {
 public:
  Thing(int a) : a_(a) {}
  int value() const { return a_; }  // a comment with hidden(
  operator bool() { return true; }
 private:
  int a_;
  void secret();
 public:
  static const int kLimit = 3;
};
extern Thing thing;
#ifdef SKYREF_HOST
bool hostOnly();
#endif
)";
  // The absent names matter as much: `hidden` stands in a comment, `a_` and `secret` are private,
  // `hostOnly` is in a skipped block and `Base` is only mentioned. `kLimit` shows that reading
  // resumes at the second `public:`.
  const std::set<std::string> want = {"ANSWER", "uint", "LOW", "HIGH", "PinStatus", "Mode", "FAST", "SLOW",
                                      "width", "xOffset", "Glyph", "pinMode", "twice", "Thing", "value",
                                      "kLimit", "thing"};
  EXPECT_EQ(public_names(p), want);
}

}  // namespace
