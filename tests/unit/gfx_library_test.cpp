// Reading the display library's font tables from a user's installation: the C
// forms accepted, the checks and their messages, and drawing with what was
// read. The fixtures are our own small tables in the library's C form, never
// the library's.
#include <gtest/gtest.h>

#include <Adafruit_SSD1306.h>
#include <Fonts/FreeSans9pt7b.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builtin_font.h"
#include "sim/gfx_library.h"
#include "support/unit_board.h"

namespace {

// A classic table whose glyph k has the column bytes k, k ^ 0x55, ...: easy
// to tell from ours, and the byte count chosen by the caller.
std::string classic_text(size_t bytes = sim::kClassicFontBytes) {
  std::string s =
      "// A test table in the library's form\n"
      "#ifndef FONT5X7_H\n#define FONT5X7_H\n\n#ifdef __AVR__\n#include <avr/io.h>\n#endif\n\n"
      "/* the classic font,\n   five bytes a glyph */\n"
      "static const unsigned char font[] PROGMEM = {\n";
  for (size_t i = 0; i < bytes; ++i) {
    // Columns 1 and 3 have i % 5 % 2 equal to 1 and get the 0x55 flip; columns 0, 2 and 4 hold the
    // plain glyph number. Glyph 1 gives 01 54 01 54 01.
    const unsigned v = (i / 5) ^ (0x55 * (i % 5 % 2));
    char buf[16];
    // The last byte gets a comma too, so a full table also checks that a comma before the closing
    // brace is accepted. Past glyph 255 the mask wraps the value: byte 1280 is written as 0x00.
    snprintf(buf, sizeof buf, "0x%02X,%s", v & 0xFF, i % 5 == 4 ? "\n" : " ");
    s += buf;
  }
  s += "};\n#endif // FONT5X7_H\n";
  return s;
}
// The same formula as in classic_text, for checking a single byte; the two must change together.
uint8_t classic_byte(size_t i) { return static_cast<uint8_t>((i / 5) ^ (0x55 * (i % 5 % 2))); }

// Three glyphs for '0'..'2': a 2 x 2 square, a 3 x 1 bar, a 1 x 1 dot, with
// decimal and hex, negative offsets and line breaks where the form allows.
const char* kSmallFont =
    "#include <Adafruit_GFX.h>\n"
    "const uint8_t TinyBitmaps[] PROGMEM = {\n"
    "  0xF0, 0xE0,\n"
    "  128 };\n"
    "\n"
    "const GFXglyph TinyGlyphs[] PROGMEM = {\n"
    "  {     0,   2,   2,   4,    1,   -2 },   // 0x30 '0'\n"
    "  {     1,   3,   1,   5,    0,\n      -1 },   // 0x31 '1'\n"
    "  { 0x2, 1, 1, 2, -1, 0 } }; // 0x32 '2'\n"
    "\n"
    "const GFXfont Tiny PROGMEM = {\n"
    "  (uint8_t  *)TinyBitmaps,\n"
    "  (GFXglyph *)TinyGlyphs,\n"
    "  0x30, 0x32, 9 };\n"
    "\n"
    "// Approx. 30 bytes\n";

// Changes the first match only. A pattern that is no longer in the fixture fails the test here,
// since otherwise an undamaged text would go on to the parser.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(GfxLibrary, ReadsTheClassicTableAmongCommentsAndGuards) {
  std::vector<uint8_t> table;
  sim::FontFileProblem err;
  ASSERT_TRUE(sim::parse_classic_font(classic_text(), "glcdfont.c", &table, &err)) << err.format();
  // 256 glyphs of 5 bytes. This is an ASSERT because the next line indexes up to 1279.
  ASSERT_EQ(table.size(), 1280u);
  // Both ends of the table and one flipped byte between them: 638 is glyph 127, column 3, so 0x7F
  // ^ 0x55 = 0x2A.
  for (size_t i : {size_t{0}, size_t{1}, size_t{638}, size_t{1279}}) EXPECT_EQ(table[i], classic_byte(i)) << i;
}

TEST(GfxLibrary, ReadsAGfxFontWithItsGlyphsAndMetrics) {
  sim::GfxFontTables f;
  sim::FontFileProblem err;
  ASSERT_TRUE(sim::parse_gfx_font(kSmallFont, "Tiny.h", "Tiny", &f, &err)) << err.format();
  // The third byte is written as decimal 128 in the fixture, so this covers both number forms.
  EXPECT_EQ(f.bitmaps, (std::vector<uint8_t>{0xF0, 0xE0, 0x80}));
  EXPECT_EQ(f.first, 0x30);
  EXPECT_EQ(f.last, 0x32);
  EXPECT_EQ(f.y_advance, 9);
  ASSERT_EQ(f.glyphs.size(), 3u);
  EXPECT_EQ(f.glyphs[1].width, 3);
  EXPECT_EQ(f.glyphs[1].y_offset, -1);
  EXPECT_EQ(f.glyphs[2].bitmap_offset, 2);
  EXPECT_EQ(f.glyphs[2].x_offset, -1);
}

// One broken text and the complaint it must cause. `classic` picks the parser, `message` need only
// be part of the fault's text, and a `line` of 0 leaves the line number unchecked.
struct Damage {
  const char* what;
  bool classic;
  std::string text;
  int line;
  const char* message;
};

// Each damaged file names its file and the line at fault, and says what was
// expected there.
TEST(GfxLibrary, DamagedFilesNameTheFileTheLineAndTheFault) {
  const std::string good = classic_text();
  const Damage cases[] = {
      {"a byte short", true, classic_text(1279), 267, "holds 1279 bytes, want 1280"},
      {"a byte too many", true, classic_text(1281), 268, "holds 1281 bytes, want 1280"},
      {"not a number", true, replaced(good, "0x01, ", "0xG1, "), 13, "`0xG1` is not a number"},
      {"a byte above 255", true, replaced(good, "0x01, ", "0x101, "), 13, "a byte 0x101 is outside 0..255"},
      {"a missing comma", true, replaced(good, "0x01, ", "0x01 "), 13, "expected `,` or `}`, found `0x54`"},
      {"a comment left open", true, replaced(good, "a glyph */", "a glyph"), 9, "a comment that never ends"},
      {"no table", true, "// nothing here\nint x;\n", 0, "no `font[] = { ... }` in it"},
      {"the table cut off", true, good.substr(0, good.find('\n', good.size() / 2) + 1), 0,
       "expected a byte, found the end of the file"},
      {"one glyph too few for first..last", false, replaced(kSmallFont, "0x30, 0x32, 9", "0x30, 0x33, 9"), 15,
       "the glyph table has 3 entries, but codes 48..51 need 4"},
      {"last before first", false, replaced(kSmallFont, "0x30, 0x32, 9", "0x32, 0x30, 9"), 15,
       "last 48 comes before first 50"},
      {"a glyph past the bitmaps", false, replaced(kSmallFont, "{ 0x2, 1, 1,", "{ 0x3, 1, 1,"), 10,
       "the glyph of code 50 runs past the bitmap array (offset 3, 1 bytes, the array holds 3)"},
      {"a glyph with five numbers", false, replaced(kSmallFont, "4,    1,   -2 }", "4,    1 }"), 7,
       "expected `,` before the glyph's yOffset, found `}`"},
      {"an offset out of range", false, replaced(kSmallFont, "-1, 0 }", "-129, 0 }"), 10,
       "xOffset -129 is outside -128..127"},
      {"no glyph table", false, replaced(kSmallFont, "TinyGlyphs[]", "OtherGlyphs[]"), 0,
       "no `TinyGlyphs[] = { ... }` in it"},
      {"the font names another table", false, replaced(kSmallFont, "*)TinyBitmaps", "*)OtherBitmaps"), 13,
       "expected `TinyBitmaps`, found `OtherBitmaps`"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop, so a fault left by one case cannot satisfy the next.
    sim::FontFileProblem err;
    bool ok;
    if (c.classic) {
      std::vector<uint8_t> table;
      ok = sim::parse_classic_font(c.text, "lib/glcdfont.c", &table, &err);
    } else {
      sim::GfxFontTables f;
      ok = sim::parse_gfx_font(c.text, "lib/Fonts/Tiny.h", "Tiny", &f, &err);
    }
    ASSERT_FALSE(ok);
    EXPECT_EQ(err.file, c.classic ? "lib/glcdfont.c" : "lib/Fonts/Tiny.h");
    if (c.line) {
      EXPECT_EQ(err.line, c.line) << err.format();
    }
    EXPECT_NE(err.what.find(c.message), std::string::npos) << err.format();
  }
}

// A library folder in a temporary place, with the files the caller gives.
struct Library {
  std::string dir;
  // An empty text means the file is not created at all, which is how a test gets a missing file.
  explicit Library(const std::string& classic, const std::string& sans) {
    char tmpl[] = "/tmp/skyref-gfx-XXXXXX";
    // mkdtemp fills in the X's in place, so the template has to be a writable array.
    dir = mkdtemp(tmpl);
    mkdir((dir + "/Fonts").c_str(), 0755);
    // The unnamed stream closes at the end of the statement, so the text is on disk before a
    // loader opens it.
    if (!classic.empty()) std::ofstream(dir + "/glcdfont.c") << classic;
    if (!sans.empty()) std::ofstream(dir + "/Fonts/FreeSans9pt7b.h") << sans;
  }
  // rmdir takes only empty folders, so files go first and Fonts before its parent. Unlinking a
  // file that was never written just fails, without harm.
  ~Library() {
    unlink((dir + "/glcdfont.c").c_str());
    unlink((dir + "/Fonts/FreeSans9pt7b.h").c_str());
    rmdir((dir + "/Fonts").c_str());
    rmdir(dir.c_str());
  }
};

std::string tiny_as_freesans() {
  std::string s = kSmallFont;
  // Renames the bitmap and glyph tables along with the font. The loop ends because the new name
  // does not contain "Tiny", and no line moves.
  for (size_t at; (at = s.find("Tiny")) != std::string::npos;) s.replace(at, 4, "FreeSans9pt7b");
  return s;
}

TEST(GfxLibrary, EachFileStandsOnItsOwnAndAFailingOneLeavesOurFont) {
  {
    Library lib(classic_text(), replaced(tiny_as_freesans(), "0x30, 0x32", "0x30, 0x39"));
    auto f = sim::load_gfx_library(lib.dir);
    ASSERT_TRUE(f->classic);
    EXPECT_FALSE(f->sans);
    EXPECT_EQ(sim::classic_font_source(f.get()), lib.dir + "/glcdfont.c");
    EXPECT_EQ(sim::sans_font_source(f.get()), "ours");
    ASSERT_EQ(f->problems.size(), 1u);
    // rfind with position 0 tests for a prefix: the message must begin with path and line,
    // whatever follows.
    EXPECT_EQ(f->problems[0].format().rfind(lib.dir + "/Fonts/FreeSans9pt7b.h:15: ", 0), 0u) << f->problems[0].format();
  }
  {
    Library lib("", "");
    auto f = sim::load_gfx_library(lib.dir);
    EXPECT_FALSE(f->classic);
    EXPECT_FALSE(f->sans);
    ASSERT_EQ(f->problems.size(), 2u);
    // A file that cannot be opened has no line at fault, so the path is followed directly by the
    // reason.
    EXPECT_EQ(f->problems[0].format(), lib.dir + "/glcdfont.c: cannot be read");
  }
  EXPECT_EQ(sim::classic_font_source(nullptr), "ours");
}

TEST(GfxLibrary, TheLiveBoardsLookInTheArduinoFoldersInOrder) {
  char tmpl[] = "/tmp/skyref-home-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  const char* old_home = getenv("HOME");
  // Copied because setenv may invalidate what getenv returned; after this the old pointer only
  // tells whether the variable was set.
  const std::string saved_home = old_home ? old_home : "";
  const char* old_user = getenv("ARDUINO_DIRECTORIES_USER");
  const std::string saved_user = old_user ? old_user : "";
  auto make_lib = [](const std::string& dir) {
    mkdir(dir.c_str(), 0755);
    // The content is no font, so the search must go by the file's presence and leave parsing to
    // the loader.
    std::ofstream(dir + "/glcdfont.c") << "x";
  };
  mkdir((home + "/Arduino").c_str(), 0755);
  mkdir((home + "/Arduino/libraries").c_str(), 0755);
  mkdir((home + "/cli").c_str(), 0755);
  mkdir((home + "/cli/libraries").c_str(), 0755);
  setenv("HOME", home.c_str(), 1);
  // A value from the developer's own environment would otherwise decide the result.
  unsetenv("ARDUINO_DIRECTORIES_USER");
  // The checks from here on are EXPECTs, which carry on after a failure, so the environment is
  // still put back at the end.
  EXPECT_EQ(sim::find_gfx_library(), "");
  make_lib(home + "/Arduino/libraries/Adafruit-GFX-Library");
  EXPECT_EQ(sim::find_gfx_library(), home + "/Arduino/libraries/Adafruit-GFX-Library");
  // Both folders now exist, so this shows that the underscore name wins over the hyphen one. The
  // next step shows the same for the variable's folder over the one in HOME.
  make_lib(home + "/Arduino/libraries/Adafruit_GFX_Library");
  EXPECT_EQ(sim::find_gfx_library(), home + "/Arduino/libraries/Adafruit_GFX_Library");
  setenv("ARDUINO_DIRECTORIES_USER", (home + "/cli").c_str(), 1);
  make_lib(home + "/cli/libraries/Adafruit_GFX_Library");
  EXPECT_EQ(sim::find_gfx_library(), home + "/cli/libraries/Adafruit_GFX_Library");

  if (old_home) setenv("HOME", saved_home.c_str(), 1);
  if (old_user) {
    setenv("ARDUINO_DIRECTORIES_USER", saved_user.c_str(), 1);
  } else {
    unsetenv("ARDUINO_DIRECTORIES_USER");
  }
  std::filesystem::remove_all(home);
}

// With a library the kit draws from its tables, and the power-up says so; the
// text record still names the font the firmware chose.
TEST(GfxLibrary, TheKitDrawsWithTheInstalledTables) {
  Library lib(classic_text(), tiny_as_freesans());
  test::UnitBoard& ub = test::fresh_board("", sim::kForever, [&](sim::BoardConfig& c) { c.gfx_library = lib.dir; });
  const auto power = ub.of("power");
  ASSERT_EQ(power.size(), 1u);
  EXPECT_EQ(power[0].str("glcdfont"), lib.dir + "/glcdfont.c");
  EXPECT_EQ(power[0].str("FreeSans9pt7b"), lib.dir + "/Fonts/FreeSans9pt7b.h");

  Adafruit_SSD1306 kit(128, 64, &Wire, -1, 400000UL, 100000UL);
  ASSERT_TRUE(kit.begin(SSD1306_SWITCHCAPVCC, 0x3C));
  kit.setTextColor(SSD1306_WHITE);
  kit.setCursor(0, 0);
  kit.print("A");  // glyph 65: columns 65, 65 ^ 0x55, 65, 65 ^ 0x55, 65
  const uint8_t* buf = kit.getBuffer();
  // A buffer byte is eight pixels downwards with bit 0 on top, the same as a classic glyph column,
  // so at the top left corner the bytes compare directly: 41 14 41 14 41 in hex.
  for (int col = 0; col < 5; ++col) EXPECT_EQ(buf[col], classic_byte(65 * 5 + col)) << col;

  kit.clearDisplay();
  kit.setFont(&FreeSans9pt7b);
  // Set after setFont, because the library moves the cursor vertically when it switches between
  // the classic and a custom font.
  kit.setCursor(10, 20);
  kit.print("0\n1");
  // '0': the 2 x 2 square at (10 + 1, 20 - 2); '\n' moves down the installed
  // yAdvance of 9; '1': the 3 x 1 bar at (0, 29 - 1).
  EXPECT_TRUE(kit.getPixel(11, 18) && kit.getPixel(12, 19));
  EXPECT_FALSE(kit.getPixel(13, 18));
  EXPECT_TRUE(kit.getPixel(0, 28) && kit.getPixel(2, 28));
  EXPECT_FALSE(kit.getPixel(3, 28));
  // The newline put x back to 0 and the installed '1' advances by 5; our own digits advance by 10.
  EXPECT_EQ(kit.getCursorX(), 5);
  EXPECT_EQ(ub.of("text").back().str("font"), "FreeSans9pt7b");
  kit.setFont();

  // Without the option: our own tables, and the power-up says so.
  test::UnitBoard& ours = test::fresh_board();
  EXPECT_EQ(ours.of("power")[0].str("glcdfont"), "ours");
  EXPECT_EQ(ours.of("power")[0].str("FreeSans9pt7b"), "ours");
  // Text in one colour leaves the background alone, so old pixels would mix with the new glyph.
  // The kit is the same object as before: its tables follow the current board, not the moment of
  // begin().
  kit.clearDisplay();
  kit.setCursor(0, 0);
  kit.print("A");
  for (int col = 0; col < 5; ++col) EXPECT_EQ(buf[col], host::kBuiltinFont['A'][col]) << col;
}

}  // namespace
