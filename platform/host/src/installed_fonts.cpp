#include "installed_fonts.h"

#include <string.h>

#include <vector>

#include "builtin_font.h"
#include "host/diagnostics.h"
#include "sim/board.h"

namespace host {

namespace {

// The installed FreeSans9pt7b in the kit's own form. Kept for the life of the
// process (a copy, not a view into the board's tables), so that a font selected
// on an earlier board of a test process never points at freed memory.
struct KitFont {
  uint64_t id = 0;
  std::vector<uint8_t> bitmaps;
  std::vector<GFXglyph> glyphs;
  GFXfont font{};
};
KitFont g_sans;

}  // namespace

const uint8_t (*builtin_font_table())[5] {
  const sim::InstalledFonts* f = sim::Board::get().installed_fonts();
  if (f && f->classic) return reinterpret_cast<const uint8_t(*)[5]>(f->classic->data());
  return kBuiltinFont;
}

const GFXfont* font_to_draw(const GFXfont* f) {
  if (!f) return f;
  const sim::InstalledFonts* fonts = sim::Board::get().installed_fonts();
  if (!fonts || !fonts->sans || strcmp(font_name(f), "FreeSans9pt7b") != 0) return f;
  if (g_sans.id != fonts->id) {
    const sim::GfxFontTables& t = *fonts->sans;
    g_sans.id = fonts->id;
    g_sans.bitmaps = t.bitmaps;
    g_sans.glyphs.clear();
    for (const sim::GfxGlyphEntry& e : t.glyphs)
      g_sans.glyphs.push_back({e.bitmap_offset, e.width, e.height, e.x_advance, e.x_offset, e.y_offset});
    g_sans.font = {g_sans.bitmaps.data(), g_sans.glyphs.data(), t.first, t.last, t.y_advance};
  }
  return &g_sans.font;
}

}  // namespace host
