// Generates the display kit's FreeSans9pt7b (codes 0x20..0x7E) from GNU
// FreeFont's FreeSans with FreeType, into platform/host/include/Fonts/. (The
// built-in font is drawn by hand: tools/fontgen/builtin2c.py.) The output is
// committed so that building the firmware needs no FreeType; run this only to
// change it. It depends on nothing but the input font and the FreeType
// version, so a rerun gives an identical file.
//
// Build and run from the repository root as tools/fontgen/README.md shows.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* kDefaultFreeSans = "/usr/share/fonts/truetype/freefont/FreeSans.ttf";

// 18 px em (9 pt at 144 dpi). The screens lay out numbers on a fixed grid:
// digits must advance 10 px and '.' 5 px, and digits must be 13 rows tall
// standing on the baseline. With monochrome hinting every em from about
// 17.5 to 18.45 px gives exactly that; 18 sits in the middle of the window.
const FT_F26Dot6 kFreeSansEm = 18 * 64;

const int kFirst = 0x20;
const int kLast = 0x7E;

// The line advance of the board's table. FreeType gives 20 at this size; the
// board's table comes from an older FreeFont whose line height is 22, and two
// lines of text must sit as far apart as they do there.
const unsigned kLineAdvance = 22;

[[noreturn]] void die(const std::string& msg) {
  std::fprintf(stderr, "fontgen: %s\n", msg.c_str());
  std::exit(1);
}

void check(FT_Error err, const std::string& what) {
  if (err) die(what + " failed (FreeType error " + std::to_string(err) + ")");
}

std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
  return buf;
}

// Printable code as it may appear inside a // comment.
std::string show(int c) {
  std::string s = "'";
  s += static_cast<char>(c);
  s += "'";
  return s;
}

bool mono_pixel(const FT_Bitmap& bm, unsigned row, unsigned col) {
  const unsigned char* line = bm.buffer + static_cast<long>(row) * bm.pitch;
  return (line[col / 8] >> (7 - col % 8)) & 1;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  if (!out) die("cannot write " + path);
  out << text;
  if (!out.flush()) die("write to " + path + " failed");
  std::printf("wrote %s\n", path.c_str());
}

void load_mono(FT_Face face, int code) {
  FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
  if (index == 0) die("font has no glyph for code " + std::to_string(code));
  check(FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO),
        "loading glyph " + std::to_string(code));
  const FT_Bitmap& bm = face->glyph->bitmap;
  if (bm.rows > 0 && bm.pixel_mode != FT_PIXEL_MODE_MONO)
    die("glyph " + std::to_string(code) + " did not render monochrome");
}

struct Glyph {
  int code;
  unsigned offset, width, height, advance;
  int x_offset, y_offset;
};

std::string freesans_header(FT_Library lib, const std::string& path) {
  FT_Face face;
  check(FT_New_Face(lib, path.c_str(), 0, &face), "opening " + path);
  check(FT_Set_Char_Size(face, 0, kFreeSansEm, 72, 72), "setting the size");

  std::vector<uint8_t> bits;
  std::vector<Glyph> glyphs;
  for (int code = kFirst; code <= kLast; ++code) {
    load_mono(face, code);
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    Glyph g;
    g.code = code;
    g.offset = static_cast<unsigned>(bits.size());
    g.width = bm.width;
    g.height = bm.rows;
    g.advance = static_cast<unsigned>((slot->advance.x + 32) >> 6);
    g.x_offset = slot->bitmap_left;
    // bitmap_top counts pixels above the baseline; the kit's cursor row is
    // the lowest row above the baseline, hence the 1.
    g.y_offset = 1 - slot->bitmap_top;
    if (g.width > 255 || g.height > 255 || g.advance > 255 ||
        g.x_offset < -128 || g.x_offset > 127 || g.y_offset < -128 ||
        g.y_offset > 127)
      die("glyph " + std::to_string(code) + " does not fit the glyph table");

    // Rows are packed as one bit stream; only the glyph starts on a byte.
    unsigned acc = 0, n = 0;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c) {
        acc = (acc << 1) | (mono_pixel(bm, r, c) ? 1u : 0u);
        if (++n == 8) {
          bits.push_back(static_cast<uint8_t>(acc));
          acc = n = 0;
        }
      }
    if (n) bits.push_back(static_cast<uint8_t>(acc << (8 - n)));
    // FreeType hands out a 1x1 blank bitmap for the space; store none.
    bool blank = true;
    for (size_t i = g.offset; i < bits.size(); ++i) blank = blank && bits[i] == 0;
    if (blank) {
      bits.resize(g.offset);
      g.width = g.height = 0;
      g.x_offset = g.y_offset = 0;
    }
    glyphs.push_back(g);
  }
  if (bits.size() > 0xFFFF) die("bitmap too large for 16-bit offsets");
  const unsigned line = kLineAdvance;
  const long freetype_line = static_cast<long>((face->size->metrics.height + 32) >> 6);
  FT_Done_Face(face);

  // Refuse to write a font the screens' layout would break on.
  for (int d = '0'; d <= '9'; ++d) {
    const Glyph& g = glyphs[d - kFirst];
    if (g.advance != 10 || g.height != 13 || g.y_offset != -12)
      die("digit " + show(d) + " has advance " + std::to_string(g.advance) +
          ", height " + std::to_string(g.height) + ", yOffset " +
          std::to_string(g.y_offset) + "; want 10, 13, -12");
  }
  if (glyphs['.' - kFirst].advance != 5) die("'.' does not advance 5");

  std::printf("FreeSans: em %ld/64 px (%.2f px), line advance %u px (FreeType's own: %ld)\n",
              static_cast<long>(kFreeSansEm), kFreeSansEm / 64.0, line,
              freetype_line);
  std::printf("  digit advance:");
  for (int d = '0'; d <= '9'; ++d) std::printf(" %u", glyphs[d - kFirst].advance);
  std::printf("\n  digit xOffset:");
  for (int d = '0'; d <= '9'; ++d) std::printf(" %d", glyphs[d - kFirst].x_offset);
  std::printf("\n");

  std::ostringstream o;
  o << "// FreeSans, 18 px em (\"9 pt\"), codes 0x20..0x7E, for the display kit.\n"
       "// Generated by tools/fontgen/fontgen.cpp with FreeType (monochrome,\n"
       "// hinted) from GNU FreeFont's FreeSans.ttf. Do not edit; rerun the\n"
       "// generator instead.\n"
       "//\n"
       "// GNU FreeFont is free software under the GNU General Public License,\n"
       "// version 3 or later, with the font exception: embedding the font or\n"
       "// glyphs from it in a document (or here, firmware that draws them)\n"
       "// does not by itself bring that work under the GPL.\n"
       "#pragma once\n"
       "#include <gfxfont.h>\n"
       "\n"
       "#ifndef PROGMEM\n"
       "#define PROGMEM\n"
       "#endif\n"
       "\n"
       "const uint8_t FreeSans9pt7bBitmaps[] PROGMEM = {\n";
  for (size_t i = 0; i < bits.size(); ++i) {
    o << (i % 12 == 0 ? "  " : " ") << hex2(bits[i]);
    if (i + 1 < bits.size()) o << ",";
    if (i % 12 == 11 || i + 1 == bits.size()) o << "\n";
  }
  o << "};\n\n"
       "// {bitmapOffset, width, height, xAdvance, xOffset, yOffset}\n"
       "const GFXglyph FreeSans9pt7bGlyphs[] PROGMEM = {\n";
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    std::string entry = "  {" + std::to_string(g.offset) + ", " +
                        std::to_string(g.width) + ", " + std::to_string(g.height) +
                        ", " + std::to_string(g.advance) + ", " +
                        std::to_string(g.x_offset) + ", " +
                        std::to_string(g.y_offset) + "}";
    if (i + 1 < glyphs.size()) entry += ",";
    entry.resize(std::max<size_t>(entry.size(), 30), ' ');
    o << entry << " // " << hex2(static_cast<unsigned>(g.code)) << " " << show(g.code)
      << "\n";
  }
  o << "};\n\n"
       "const GFXfont FreeSans9pt7b PROGMEM = {(uint8_t*)FreeSans9pt7bBitmaps,\n"
       "                                       (GFXglyph*)FreeSans9pt7bGlyphs,\n"
       "                                       0x20, 0x7E, "
    << line << "};\n"
       "\n"
       "#ifdef SKYREF_HOST\n"
       "// On the PC the display kit names the font in its text records.\n"
       "#include <host/diagnostics.h>\n"
       "static const bool FreeSans9pt7bNamed = host::name_font(&FreeSans9pt7b, \"FreeSans9pt7b\");\n"
       "#endif\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = ".";
  std::string freesans = kDefaultFreeSans;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 < argc && arg == "--out") out = argv[++i];
    else if (i + 1 < argc && arg == "--freesans") freesans = argv[++i];
    else die("usage: fontgen [--out REPO_ROOT] [--freesans FreeSans.ttf]");
  }

  FT_Library lib;
  check(FT_Init_FreeType(&lib), "initialising FreeType");
  const std::string sans = freesans_header(lib, freesans);
  FT_Done_FreeType(lib);

  write_file(out + "/platform/host/include/Fonts/FreeSans9pt7b.h", sans);
  return 0;
}
