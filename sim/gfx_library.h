// The display library's own font tables, read from a user's installation
// (the Arduino IDE's or arduino-cli's libraries folder) so that the simulated
// board can draw with exactly the glyphs the real board shows. Only two
// tables are read: the classic font (glcdfont.c) and FreeSans9pt7b.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// What went wrong in a file: the file, the line (0 when no line is to blame)
// and what was expected.
struct FontFileProblem {
  std::string file;
  int line = 0;
  std::string what;
  std::string format() const;  // "FILE:LINE: WHAT"
};

// The classic font: 256 glyphs of five column bytes, 1,280 bytes in all.
constexpr size_t kClassicFontBytes = 1280;
bool parse_classic_font(const std::string& text, const std::string& file, std::vector<uint8_t>* table,
                        FontFileProblem* err);

// One glyph of a GFX font, in the order the library's tables list its fields.
struct GfxGlyphEntry {
  uint16_t bitmap_offset;
  uint8_t width, height, x_advance;
  int8_t x_offset, y_offset;
};

struct GfxFontTables {
  std::vector<uint8_t> bitmaps;
  std::vector<GfxGlyphEntry> glyphs;  // one per code from first to last
  uint16_t first = 0, last = 0;
  uint8_t y_advance = 0;
};

// A font header as the library's converter writes it: NAMEBitmaps[],
// NAMEGlyphs[] and the GFXfont NAME.
bool parse_gfx_font(const std::string& text, const std::string& file, const std::string& name,
                    GfxFontTables* font, FontFileProblem* err);

// The tables a board draws with when they come from the user's library; an
// absent one means our own.
struct InstalledFonts {
  std::string library;  // the folder they were read from
  std::unique_ptr<std::vector<uint8_t>> classic;
  std::string classic_file;
  std::unique_ptr<GfxFontTables> sans;
  std::string sans_file;
  std::vector<FontFileProblem> problems;  // files that failed: our own font stands in
  uint64_t id = 0;                        // differs between any two loads
};

// Reads DIR/glcdfont.c and DIR/Fonts/FreeSans9pt7b.h. Each file stands on its
// own: one that is missing or fails its checks leaves our own font in its
// place and is named in `problems`.
std::unique_ptr<InstalledFonts> load_gfx_library(const std::string& dir);

// Where the live boards look when no folder is given: a folder
// Adafruit_GFX_Library (or Adafruit-GFX-Library) in
// $ARDUINO_DIRECTORIES_USER/libraries/, then in ~/Arduino/libraries/. "" when
// none holds glcdfont.c.
std::string find_gfx_library();

// Which fonts are in use, for people: "ours" or the file read, per font.
std::string classic_font_source(const InstalledFonts* f);
std::string sans_font_source(const InstalledFonts* f);

}  // namespace sim
