// Checks the generated fonts and pictures for the properties the screens
// are laid out on, and for packing mistakes a generator could make.
#include <gtest/gtest.h>

#include <Fonts/FreeSans9pt7b.h>

#include <cctype>
#include <cstddef>

#include "builtin_font.h"
#include "graphics.h"

namespace {

const GFXglyph& sans(char c) {
  return FreeSans9pt7bGlyphs[static_cast<unsigned char>(c) - FreeSans9pt7b.first];
}

bool sans_pixel(const GFXglyph& g, int col, int row) {
  const unsigned bit = static_cast<unsigned>(row * g.width + col);
  return (FreeSans9pt7bBitmaps[g.bitmapOffset + bit / 8] >> (7 - bit % 8)) & 1;
}

bool sans_row_lit(const GFXglyph& g, int row) {
  for (int col = 0; col < g.width; ++col)
    if (sans_pixel(g, col, row)) return true;
  return false;
}

size_t packed_size(const GFXglyph& g) { return (g.width * g.height + 7u) / 8u; }

bool builtin_pixel(int code, int col, int row) {
  return (host::kBuiltinFont[code][col] >> row) & 1;
}

bool builtin_blank(int code) {
  for (int col = 0; col < 5; ++col)
    if (host::kBuiltinFont[code][col]) return false;
  return true;
}

TEST(FreeSans9pt7b, CoversPrintableAsciiWithOneGlyphPerCode) {
  EXPECT_EQ(FreeSans9pt7b.first, 0x20);
  EXPECT_EQ(FreeSans9pt7b.last, 0x7E);
  EXPECT_EQ(sizeof FreeSans9pt7bGlyphs / sizeof FreeSans9pt7bGlyphs[0],
            size_t{FreeSans9pt7b.last - FreeSans9pt7b.first + 1u});
  EXPECT_EQ(FreeSans9pt7b.bitmap, FreeSans9pt7bBitmaps);
  EXPECT_EQ(FreeSans9pt7b.glyph, FreeSans9pt7bGlyphs);
  // The line advance of the board's table.
  EXPECT_EQ(FreeSans9pt7b.yAdvance, 22);
}

// Numbers are drawn on a fixed grid, so every digit must have the same box.
TEST(FreeSans9pt7b, DigitsShareOneBoxOnTheBaseline) {
  int one_right_of_cursor = 0;
  for (char d = '0'; d <= '9'; ++d) {
    SCOPED_TRACE(testing::Message() << "digit " << d);
    const GFXglyph& g = sans(d);
    EXPECT_EQ(g.xAdvance, 10);
    EXPECT_EQ(g.height, 13);
    EXPECT_EQ(g.yOffset, -12);
    // The stored rows are ink, not padding: the top row is the digit's top
    // and the last row sits on the baseline.
    EXPECT_TRUE(sans_row_lit(g, 0));
    EXPECT_TRUE(sans_row_lit(g, g.height - 1));
    // Neighbouring digits never touch.
    EXPECT_GE(g.xOffset, 0);
    EXPECT_LE(g.xOffset + g.width, g.xAdvance);
    if (g.xOffset == 1) ++one_right_of_cursor;
  }
  EXPECT_GE(one_right_of_cursor, 8);

  const GFXglyph& dot = sans('.');
  EXPECT_EQ(dot.xAdvance, 5);
  EXPECT_EQ(dot.yOffset + dot.height - 1, 0) << "'.' must end on the baseline";
}

// Rows run on without byte padding and each glyph starts on a new byte, so
// every glyph takes exactly ceil(width * height / 8) bytes, one after another.
TEST(FreeSans9pt7b, GlyphBitmapsAreTightlyPackedInsideTheArray) {
  const size_t count = FreeSans9pt7b.last - FreeSans9pt7b.first + 1u;
  size_t expected_offset = 0;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << (FreeSans9pt7b.first + i));
    const GFXglyph& g = FreeSans9pt7bGlyphs[i];
    EXPECT_EQ(g.bitmapOffset, expected_offset);
    EXPECT_LE(g.bitmapOffset + packed_size(g), sizeof FreeSans9pt7bBitmaps);
    expected_offset = g.bitmapOffset + packed_size(g);
    if (i + FreeSans9pt7b.first != ' ') {
      EXPECT_GT(g.width * g.height, 0);
    }
  }
  EXPECT_EQ(expected_offset, sizeof FreeSans9pt7bBitmaps);
}

// Every slot is drawn but NUL, the space and the last (a blank as on the board).
TEST(BuiltinFont, EverySlotHasAGlyphButThreeBlanks) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    EXPECT_EQ(builtin_blank(code), code == 0 || code == ' ' || code == 255);
  }
}

bool row_lit(int code, int row) {
  for (int col = 0; col < 5; ++col)
    if (builtin_pixel(code, col, row)) return true;
  return false;
}

// Column-major, bit 0 at the top: a shifted or mirrored table shows up in
// these shapes. Capitals and digits stand on rows 0..6; descenders reach row 7.
TEST(BuiltinFont, GlyphsSitInTheCellTheRightWayRound) {
  // 'L': upright in the leftmost column, foot along row 6.
  for (int row = 0; row <= 6; ++row) EXPECT_TRUE(builtin_pixel('L', 0, row)) << row;
  for (int col = 1; col < 5; ++col) EXPECT_FALSE(builtin_pixel('L', col, 0)) << col;
  for (int col = 0; col < 5; ++col) EXPECT_TRUE(builtin_pixel('L', col, 6)) << col;

  for (int c = 0; c < 128; ++c) {
    if (!isupper(c) && !isdigit(c)) continue;
    SCOPED_TRACE(static_cast<char>(c));
    EXPECT_TRUE(row_lit(c, 0));
    EXPECT_TRUE(row_lit(c, 6));
    EXPECT_FALSE(row_lit(c, 7));
  }
  for (char c : {'g', 'j', 'p', 'q', 'y'}) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(row_lit(c, 7));
  }
  for (char c : {'a', 'e', 'n', 'x'}) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(row_lit(c, 0)) << "x-height below the capitals";
    EXPECT_TRUE(row_lit(c, 6));
    EXPECT_FALSE(row_lit(c, 7));
  }
  // The full block (0xDB in the classic PC set) fills the cell; the box line
  // 0xB3 runs down the middle column from top to bottom.
  for (int col = 0; col < 5; ++col) EXPECT_EQ(host::kBuiltinFont[0xDB][col], 0xFF);
  EXPECT_EQ(host::kBuiltinFont[0xB3][2], 0xFF);
}

struct Picture {
  const char* name;
  const unsigned char* data;
  size_t size;
  int width, height;
};

// Rows are padded to whole bytes; the padding must stay dark or it would
// show as a stripe right of the picture.
TEST(Graphics, PicturesHaveTheirSizeAndDarkRowPadding) {
  const Picture pictures[] = {
      {"locked", graphics::locked_image, sizeof graphics::locked_image, 13, 16},
      {"thumb", graphics::thumb_image, sizeof graphics::thumb_image, 16, 16},
      {"satellite", graphics::satellite_image, sizeof graphics::satellite_image, 62, 63},
      {"world", graphics::world_image, sizeof graphics::world_image, 62, 64},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    const int stride = (p.width + 7) / 8;
    ASSERT_EQ(p.size, static_cast<size_t>(stride * p.height));
    bool any_lit = false;
    for (int row = 0; row < p.height; ++row)
      for (int x = 0; x < stride * 8; ++x) {
        const bool lit = (p.data[row * stride + x / 8] >> (7 - x % 8)) & 1;
        if (x >= p.width) {
          EXPECT_FALSE(lit) << "row " << row << " x " << x;
        }
        any_lit = any_lit || lit;
      }
    EXPECT_TRUE(any_lit);
  }
}

}  // namespace
