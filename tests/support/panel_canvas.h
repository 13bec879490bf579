// Pictures for display tests: the panel model's RAM read as pixels, and a
// canvas on which a test draws what it expects with its own plain rules (the
// built-in font's table, rectangles, bitmaps), to compare region by region.
#pragma once
#include <array>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/host/src/builtin_font.h"
#include "sim/board.h"

namespace test {

struct Canvas {
  std::array<bool, 128 * 64> px{};

  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < 128 && y < 64 && px[y * 128 + x]; }
  void set(int x, int y, bool on = true) {
    if (x >= 0 && y >= 0 && x < 128 && y < 64) px[y * 128 + x] = on;
  }
  void fill(int x, int y, int w, int h, bool on = true) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) set(i, j, on);
  }
  void outline(int x, int y, int w, int h) {
    fill(x, y, w, 1);
    fill(x, y + h - 1, w, 1);
    fill(x, y, 1, h);
    fill(x + w - 1, y, 1, h);
  }
  // Built-in font: five columns of the table, bit 0 at the top, 6 x 8 cells.
  void text(int x, int y, const std::string& s, int size = 1) {
    for (unsigned char c : s) {
      for (int col = 0; col < 5; ++col)
        for (int row = 0; row < 8; ++row)
          if ((host::kBuiltinFont[c][col] >> row) & 1) fill(x + col * size, y + row * size, size, size);
      x += 6 * size;
    }
  }
  // The kit's bitmap format: rows padded to bytes, most significant bit leftmost.
  void bitmap(int x, int y, const uint8_t* bytes, int w, int h) {
    const int stride = (w + 7) / 8;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if ((bytes[j * stride + i / 8] << (i % 8)) & 0x80) set(x + i, y + j);
  }
};

// What the panel model holds in its RAM (whether or not the display is on).
inline bool panel_bit(int x, int y) { return sim::Board::get().panel().picture().ram_bit(x, y); }

inline Canvas panel_canvas() {
  const sim::PanelPicture p = sim::Board::get().panel().picture();
  Canvas c;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) c.set(x, y, p.ram_bit(x, y));
  return c;
}

inline int lit_count(const Canvas& c, int x, int y, int w, int h) {
  int n = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) n += c.at(i, j);
  return n;
}

// A `frame` event's RAM as pixels.
inline Canvas canvas_from_hex(const std::string& hex) {
  Canvas c;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      const size_t at = 2 * static_cast<size_t>(x + (y / 8) * 128);
      if (at + 2 > hex.size()) continue;
      const unsigned byte = static_cast<unsigned>(std::stoul(hex.substr(at, 2), nullptr, 16));
      c.set(x, y, (byte >> (y & 7)) & 1);
    }
  return c;
}

// "" when the region of `got` matches `want`; otherwise the region drawn side
// by side (got | wanted, '!' where a pixel is lit that should not be) so that a
// failure shows what is wrong.
inline std::string differs(const Canvas& got, const Canvas& want, int x, int y, int w, int h) {
  bool same = true;
  for (int j = y; j < y + h && same; ++j)
    for (int i = x; i < x + w && same; ++i) same = got.at(i, j) == want.at(i, j);
  if (same) return "";
  std::ostringstream out;
  out << "panel vs wanted, x " << x << ".." << x + w - 1 << ", y " << y << ".." << y + h - 1 << ":\n";
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) out << (got.at(i, j) ? '#' : '.');
    out << "  ";
    for (int i = x; i < x + w; ++i) out << (want.at(i, j) ? '#' : (got.at(i, j) ? '!' : '.'));
    out << '\n';
  }
  return out.str();
}

inline std::string panel_differs(const Canvas& want, int x, int y, int w, int h) {
  return differs(panel_canvas(), want, x, y, w, h);
}

}  // namespace test
