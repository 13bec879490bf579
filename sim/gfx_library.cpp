/*
 * Reads two bitmap fonts out of an installed graphics library by parsing its C source as text,
 * without compiling it. load_gfx_library takes each font file in turn: the text is first cut whole
 * into tokens, then a cursor jumps to a named definition and reads its braces and numbers,
 * checking ranges and sizes on the way. A table is handed over only once it has passed every
 * check; otherwise a FontFileProblem tells where reading stopped. The two fonts succeed or fail
 * independently. The only state kept between calls is the counter that numbers the loads.
 */
#include "sim/gfx_library.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

std::string FontFileProblem::format() const {
  return line > 0 ? file + ":" + std::to_string(line) + ": " + what : file + ": " + what;
}

namespace {

// The C text as tokens: names, numbers (with a sign folded in where one
// precedes them) and single punctuation characters. Comments and preprocessor
// lines are dropped; each token keeps its line for the messages.
struct Token {
  enum Kind { kName, kNumber, kPunct, kEnd } kind;
  std::string text;
  long long value = 0;
  int line = 0;
};

// Scans the whole text in the constructor and stops at the first error, so failed() must be
// checked before the tokens are parsed. Directives are dropped without being evaluated, so the
// tokens on both sides of an #if stay in the list.
class Tokens {
 public:
  Tokens(const std::string& text, const std::string& file) : file_(file) { scan(text); }

  bool failed() const { return !error_.what.empty(); }
  const FontFileProblem& error() const { return error_; }
  // Any index past the last token gives the end token, so the parser can look ahead without
  // checking bounds.
  const Token& at(size_t i) const { return i < tokens_.size() ? tokens_[i] : end_; }
  size_t size() const { return tokens_.size(); }

 private:
  void scan(const std::string& s) {
    int line = 1;
    // True until something other than white space or a comment has been met on the line, so an
    // indented `#` still starts a directive, while one after code is plain punctuation.
    bool line_start = true;
    size_t i = 0;
    while (i < s.size() && !failed()) {
      const char c = s[i];
      // Must come before the isspace test, which also matches a newline and would skip it without
      // counting the line.
      if (c == '\n') {
        ++line;
        line_start = true;
        ++i;
      } else if (isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '#' && line_start) {
        // A preprocessor line, with its continuations.
        while (i < s.size() && s[i] != '\n') {
          // Steps over the backslash here and the newline below, so the directive goes on into the
          // next line. The newline that really ends it is left for the main loop to count.
          if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
            ++line;
            ++i;
          }
          ++i;
        }
      } else if (s.compare(i, 2, "//") == 0) {
        while (i < s.size() && s[i] != '\n') ++i;
      } else if (s.compare(i, 2, "/*") == 0) {
        // An unclosed comment is reported at the line where it opens, since the scan would
        // otherwise point to the end of the file.
        const int from = line;
        size_t e = s.find("*/", i + 2);
        if (e == std::string::npos) {
          error_ = {file_, from, "a comment that never ends (`/*` without `*/`)"};
          return;
        }
        for (size_t k = i; k < e; ++k) line += s[k] == '\n';
        i = e + 2;
      } else if (c == '"' || c == '\'') {
        // Strings hold no tables; step over them whole.
        size_t k = i + 1;
        while (k < s.size() && s[k] != c && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
        i = k + 1;
        line_start = false;
      } else if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t k = i;
        while (k < s.size() && (isalnum(static_cast<unsigned char>(s[k])) || s[k] == '_')) ++k;
        tokens_.push_back({Token::kName, s.substr(i, k - i), 0, line});
        i = k;
        line_start = false;
      } else if (isdigit(static_cast<unsigned char>(c)) ||
                 (c == '-' && i + 1 < s.size() && isdigit(static_cast<unsigned char>(s[i + 1])))) {
        // Letters are taken along with the digits so that hex works and a malformed number such as
        // `12ab` is reported whole. A minus counts as a sign whenever a digit follows directly:
        // `5-3` becomes 5 and -3, which a list then refuses for want of a comma. Values must be
        // literals, not expressions.
        size_t k = c == '-' ? i + 1 : i;
        while (k < s.size() && (isalnum(static_cast<unsigned char>(s[k])))) ++k;
        const std::string text = s.substr(i, k - i);
        long long v;
        if (!number(text, &v)) {
          error_ = {file_, line, "`" + text + "` is not a number (decimal, or hex as 0xNN)"};
          return;
        }
        tokens_.push_back({Token::kNumber, text, v, line});
        i = k;
        line_start = false;
      } else {
        tokens_.push_back({Token::kPunct, std::string(1, c), 0, line});
        ++i;
        line_start = false;
      }
    }
    // Carries the last line number, so that a message about a file that breaks off early still
    // points somewhere useful.
    end_ = {Token::kEnd, "the end of the file", 0, line};
  }

  // Converts a token already known to start with a digit, or a minus and a digit. For "-0x1F" the
  // sign is taken off, base 16 starts after the prefix, 1 * 16 + 15 gives 31, and the result is
  // -31. A suffix such as `u` makes it fail.
  static bool number(const std::string& text, long long* v) {
    const bool neg = text[0] == '-';
    const std::string digits = neg ? text.substr(1) : text;
    int base = 10;
    size_t from = 0;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      from = 2;
    }
    // At most eight digits, leading zeros included, so the sum below cannot overflow: the largest
    // value is 0xFFFFFFFF.
    if (from >= digits.size() || digits.size() - from > 8) return false;
    long long x = 0;
    for (size_t k = from; k < digits.size(); ++k) {
      const char d = digits[k];
      int n;
      if (isdigit(static_cast<unsigned char>(d))) {
        n = d - '0';
      } else if (base == 16 && isxdigit(static_cast<unsigned char>(d))) {
        n = tolower(d) - 'a' + 10;
      } else {
        return false;
      }
      if (n >= base) return false;
      x = x * base + n;
    }
    *v = neg ? -x : x;
    return true;
  }

  std::string file_;
  std::vector<Token> tokens_;
  Token end_{Token::kEnd, "the end of the file", 0, 0};
  FontFileProblem error_;
};

// The end token's text is a description, not source text, so it goes without the backquotes.
std::string shown(const Token& t) { return t.kind == Token::kEnd ? t.text : "`" + t.text + "`"; }

// A cursor over the tokens, which it holds by reference, so they must outlive it. Methods that
// read a single token move on only when it matches; on failure the cursor stays and the message
// names the token found there.
class Parser {
 public:
  Parser(const Tokens& t, const std::string& file, FontFileProblem* err) : t_(t), file_(file), err_(err) {}

  // Moves to just after the `=` of the definition of `name`: the name, then
  // anything but `;` (brackets, PROGMEM), then `=`.
  bool find_definition(const std::string& name, const std::string& shape) {
    // Each search starts from the first token, so the definitions may stand in any order in the
    // file. Names are compared whole: looking for `FreeSans9pt7b` passes over
    // `FreeSans9pt7bBitmaps`. Stopping at `,` and `{` as well as `;` keeps a mere use of the name,
    // as in another table's initialiser, from being paired with a later `=`.
    for (size_t i = 0; i < t_.size(); ++i) {
      if (t_.at(i).kind != Token::kName || t_.at(i).text != name) continue;
      size_t k = i + 1;
      while (k < t_.size() && t_.at(k).text != "=" && t_.at(k).text != ";" && t_.at(k).text != "{" &&
             t_.at(k).text != ",")
        ++k;
      if (t_.at(k).text == "=") {
        at_ = k + 1;
        return true;
      }
    }
    return fail(0, "no `" + shape + "` in it");
  }

  bool expect(const std::string& punct, const std::string& what) {
    const Token& tok = t_.at(at_);
    if (tok.kind != Token::kPunct || tok.text != punct)
      return fail(tok.line, "expected " + what + ", found " + shown(tok));
    ++at_;
    return true;
  }
  bool accept(const std::string& punct) {
    if (t_.at(at_).kind == Token::kPunct && t_.at(at_).text == punct) {
      ++at_;
      return true;
    }
    return false;
  }
  bool peek(const std::string& punct) const { return t_.at(at_).kind == Token::kPunct && t_.at(at_).text == punct; }

  bool number(long long lo, long long hi, const std::string& what, long long* v) {
    const Token& tok = t_.at(at_);
    if (tok.kind != Token::kNumber) return fail(tok.line, "expected " + what + ", found " + shown(tok));
    if (tok.value < lo || tok.value > hi)
      return fail(tok.line, what + " " + tok.text + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    *v = tok.value;
    ++at_;
    return true;
  }

  // `{ n, n, ... }` with an optional trailing comma.
  bool byte_list(std::vector<uint8_t>* out, int* close_line) {
    // An empty list is accepted here; whether the count is right is for the caller to check.
    // close_line receives the line where the list ends, for a message about that count.
    if (!expect("{", "`{`")) return false;
    while (!peek("}")) {
      long long v;
      if (!number(0, 255, "a byte", &v)) return false;
      out->push_back(static_cast<uint8_t>(v));
      // Without a comma the list must be over, so a missing comma between two bytes shows up as a
      // failed `}` just below.
      if (!accept(",")) break;
    }
    *close_line = t_.at(at_).line;
    return expect("}", "`,` or `}`");
  }

  // A name, possibly behind a cast such as `(uint8_t *)`.
  bool reference(const std::string& want) {
    // The cast's contents are skipped up to the first `)` without being checked. The test for the
    // end token stops the loop when the bracket is never closed, as the cursor could otherwise
    // advance forever.
    if (accept("(")) {
      while (!peek(")") && t_.at(at_).kind != Token::kEnd) ++at_;
      if (!expect(")", "`)`")) return false;
    }
    const Token& tok = t_.at(at_);
    if (tok.kind != Token::kName || tok.text != want) return fail(tok.line, "expected `" + want + "`, found " + shown(tok));
    ++at_;
    return true;
  }

  int line() const { return t_.at(at_).line; }
  // Returns false so that callers can report and leave in one statement. Checks chained with `||`
  // stop at the first failure, so its message is not overwritten by a later one.
  bool fail(int line, const std::string& what) {
    *err_ = {file_, line, what};
    return false;
  }

 private:
  const Tokens& t_;
  std::string file_;
  FontFileProblem* err_;
  size_t at_ = 0;
};

// Atomic, so that loads running at the same time still get different ids; the first id is 1.
std::atomic<uint64_t> g_loads{0};

bool read_file(const std::string& path, std::string* text) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *text = s.str();
  return static_cast<bool>(f) || f.eof();
}

// Only regular files count (links are followed), because opening a directory as a stream can
// succeed on some systems.
bool has_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Leaves *table untouched on failure: the bytes are collected in a local vector and moved out only
// once their number is right.
bool parse_classic_font(const std::string& text, const std::string& file, std::vector<uint8_t>* table,
                        FontFileProblem* err) {
  Tokens t(text, file);
  if (t.failed()) {
    *err = t.error();
    return false;
  }
  Parser p(t, file, err);
  std::vector<uint8_t> bytes;
  int close_line = 0;
  if (!p.find_definition("font", "font[] = { ... }") || !p.byte_list(&bytes, &close_line)) return false;
  if (bytes.size() != kClassicFontBytes)
    return p.fail(close_line, "the table holds " + std::to_string(bytes.size()) + " bytes, want " +
                                  std::to_string(kClassicFontBytes) + " (256 glyphs of 5)");
  *table = std::move(bytes);
  return true;
}

// Needs three definitions: the bitmap bytes, the glyph table, and the struct that ties them
// together and gives the code range. They are checked against each other at the end, and *font is
// written only if all of it holds.
bool parse_gfx_font(const std::string& text, const std::string& file, const std::string& name,
                    GfxFontTables* font, FontFileProblem* err) {
  Tokens t(text, file);
  if (t.failed()) {
    *err = t.error();
    return false;
  }
  Parser p(t, file, err);
  GfxFontTables f;
  int bitmaps_end = 0;
  if (!p.find_definition(name + "Bitmaps", name + "Bitmaps[] = { ... }") || !p.byte_list(&f.bitmaps, &bitmaps_end))
    return false;

  if (!p.find_definition(name + "Glyphs", name + "Glyphs[] = { ... }") || !p.expect("{", "`{`")) return false;
  // Runs parallel to f.glyphs, so that a bitmap offset found wrong later can be reported at the
  // glyph's own line.
  std::vector<int> glyph_lines;
  while (!p.peek("}")) {
    glyph_lines.push_back(p.line());
    long long v[6];
    if (!p.expect("{", "`{` opening a glyph")) return false;
    // The bounds match the types the values are cast to further down, so those casts cannot change
    // a value. The order is that of the numbers in the source.
    static const struct {
      long long lo, hi;
      const char* what;
    } fields[6] = {{0, 65535, "bitmapOffset"}, {0, 255, "width"},   {0, 255, "height"},
                   {0, 255, "xAdvance"},       {-128, 127, "xOffset"}, {-128, 127, "yOffset"}};
    for (int k = 0; k < 6; ++k) {
      if (k && !p.expect(",", "`,` before the glyph's " + std::string(fields[k].what))) return false;
      if (!p.number(fields[k].lo, fields[k].hi, fields[k].what, &v[k])) return false;
    }
    p.accept(",");
    if (!p.expect("}", "`}` closing the glyph (six numbers)")) return false;
    f.glyphs.push_back({static_cast<uint16_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                        static_cast<uint8_t>(v[3]), static_cast<int8_t>(v[4]), static_cast<int8_t>(v[5])});
    if (!p.accept(",")) break;
  }
  if (!p.expect("}", "`,` or `}`")) return false;

  if (!p.find_definition(name, name + " = { ... }") || !p.expect("{", "`{`") ||
      !p.reference(name + "Bitmaps") || !p.expect(",", "`,`") || !p.reference(name + "Glyphs") ||
      !p.expect(",", "`,`"))
    return false;
  const int font_line = p.line();
  long long first, last, y_advance;
  if (!p.number(0, 65535, "first", &first) || !p.expect(",", "`,`") || !p.number(0, 65535, "last", &last) ||
      !p.expect(",", "`,`") || !p.number(0, 255, "yAdvance", &y_advance))
    return false;
  p.accept(",");
  if (!p.expect("}", "`}`")) return false;
  // Must come before the subtraction below, where a negative difference would turn into a huge
  // size_t.
  if (last < first) return p.fail(font_line, "last " + std::to_string(last) + " comes before first " + std::to_string(first));

  // Both ends count: codes 32..126 need 126 - 32 + 1 = 95 glyphs.
  const size_t want = static_cast<size_t>(last - first + 1);
  if (f.glyphs.size() != want)
    return p.fail(font_line, "the glyph table has " + std::to_string(f.glyphs.size()) + " entries, but codes " +
                                 std::to_string(first) + ".." + std::to_string(last) + " need " + std::to_string(want));
  for (size_t i = 0; i < f.glyphs.size(); ++i) {
    const GfxGlyphEntry& g = f.glyphs[i];
    // The pixels are counted as one run of bits, rows not padded, rounded up to whole bytes: 9 by
    // 13 is 117 bits, and (117 + 7) / 8 gives 15. A glyph without pixels needs 0 bytes, so its
    // offset may equal the size of the array.
    const size_t bytes = (static_cast<size_t>(g.width) * g.height + 7) / 8;
    if (g.bitmap_offset + bytes > f.bitmaps.size())
      return p.fail(glyph_lines[i], "the glyph of code " + std::to_string(first + static_cast<long long>(i)) +
                                        " runs past the bitmap array (offset " + std::to_string(g.bitmap_offset) +
                                        ", " + std::to_string(bytes) + " bytes, the array holds " +
                                        std::to_string(f.bitmaps.size()) + ")");
  }
  f.first = static_cast<uint16_t>(first);
  f.last = static_cast<uint16_t>(last);
  f.y_advance = static_cast<uint8_t>(y_advance);
  *font = std::move(f);
  return true;
}

// Does not return null: a font that could not be read stays unset and leaves an entry in problems,
// while the other one is still tried.
std::unique_ptr<InstalledFonts> load_gfx_library(const std::string& dir) {
  auto fonts = std::make_unique<InstalledFonts>();
  fonts->library = dir;
  fonts->id = ++g_loads;
  const std::string classic = dir + "/glcdfont.c";
  const std::string sans = dir + "/Fonts/FreeSans9pt7b.h";
  std::string text;
  if (!has_file(classic) || !read_file(classic, &text)) {
    fonts->problems.push_back({classic, 0, "cannot be read"});
  } else {
    auto table = std::make_unique<std::vector<uint8_t>>();
    FontFileProblem err;
    if (parse_classic_font(text, classic, table.get(), &err)) {
      fonts->classic = std::move(table);
      fonts->classic_file = classic;
    } else {
      fonts->problems.push_back(err);
    }
  }
  if (!has_file(sans) || !read_file(sans, &text)) {
    fonts->problems.push_back({sans, 0, "cannot be read"});
  } else {
    auto tables = std::make_unique<GfxFontTables>();
    FontFileProblem err;
    if (parse_gfx_font(text, sans, "FreeSans9pt7b", tables.get(), &err)) {
      fonts->sans = std::move(tables);
      fonts->sans_file = sans;
    } else {
      fonts->problems.push_back(err);
    }
  }
  return fonts;
}

// The user directory is tried before the home folder, and an empty variable counts as unset.
// Finding glcdfont.c is enough for a match, so the other font may still prove missing on loading.
// Returns "" when no folder matches.
std::string find_gfx_library() {
  std::vector<std::string> roots;
  if (const char* user = getenv("ARDUINO_DIRECTORIES_USER"); user && *user) roots.push_back(std::string(user) + "/libraries");
  if (const char* home = getenv("HOME"); home && *home) roots.push_back(std::string(home) + "/Arduino/libraries");
  for (const std::string& root : roots) {
    for (const char* name : {"Adafruit_GFX_Library", "Adafruit-GFX-Library"}) {
      const std::string dir = root + "/" + name;
      if (has_file(dir + "/glcdfont.c")) return dir;
    }
  }
  return "";
}

// A null pointer and a font that failed to load both give "ours"; otherwise the path of the file
// the table came from.
std::string classic_font_source(const InstalledFonts* f) { return f && f->classic ? f->classic_file : "ours"; }
std::string sans_font_source(const InstalledFonts* f) { return f && f->sans ? f->sans_file : "ours"; }

}  // namespace sim
