/*
 * Draws a PanelPicture as text, terminal art or a PNG file. Each renderer asks lit() about pixels,
 * so a panel that is off, inverted or fully lit needs no special case here. The terminal forms
 * pack several pixels into one character and encode it as UTF-8. The PNG is built in memory by
 * libpng, has its text chunks spliced in, and only then goes to disk, so an encoding failure
 * leaves the file untouched.
 */
#include "sim/panel_render.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sim {

namespace {

// Handles code points up to U+FFFF, which take at most three bytes: U+2588 becomes E2 96 88.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

Rgb ink_of(PanelColour c) { return c == PanelColour::kBlue ? Rgb{0x4A, 0xC8, 0xFF} : Rgb{0xFF, 0xFF, 0xFF}; }

// An unknown word leaves *out as it was.
bool parse_panel_colour(const std::string& word, PanelColour* out) {
  if (word == "white") {
    *out = PanelColour::kWhite;
  } else if (word == "blue") {
    *out = PanelColour::kBlue;
  } else {
    return false;
  }
  return true;
}

std::string render_text(const PanelPicture& p, char lit, char dark) {
  std::string out;
  out.reserve((kPanelWidth + 1) * kPanelHeight);
  for (int y = 0; y < kPanelHeight; ++y) {
    for (int x = 0; x < kPanelWidth; ++x) out += p.lit(x, y) ? lit : dark;
    out += '\n';
  }
  return out;
}

std::string render_braille(const PanelPicture& p) {
  // Dot numbering of a braille cell: 1 2 3 7 down the left, 4 5 6 8 down the right.
  static const uint8_t kDot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  std::string out;
  for (int cy = 0; cy < kPanelHeight; cy += 4) {
    for (int cx = 0; cx < kPanelWidth; cx += 2) {
      // Collects one bit per lit dot. Top left and bottom right lit give 0x01 | 0x80, hence
      // U+2881. With no dot lit the cell is U+2800, the blank pattern, so lines keep their width.
      uint32_t bits = 0;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          if (p.lit(cx + dx, cy + dy)) bits |= kDot[dy][dx];
      append_utf8(out, 0x2800 + bits);
    }
    out += '\n';
  }
  return out;
}

std::string render_half_blocks(const PanelPicture& p) {
  std::string out;
  // The panel height is even, so row y + 1 is still inside the picture.
  for (int y = 0; y < kPanelHeight; y += 2) {
    for (int x = 0; x < kPanelWidth; ++x) {
      const bool top = p.lit(x, y), bottom = p.lit(x, y + 1);
      if (top && bottom) {
        append_utf8(out, 0x2588);  // full block
      } else if (top) {
        append_utf8(out, 0x2580);  // upper half
      } else if (bottom) {
        append_utf8(out, 0x2584);  // lower half
      } else {
        out += ' ';
      }
    }
    out += '\n';
  }
  return out;
}

namespace {

// The CRC-32 that PNG puts after each chunk, computed bit by bit from the low end, starting from
// all ones and inverted at the close.
uint32_t png_crc(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // The subtraction gives all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D.
void put_u32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// tEXt chunks, to go right after IHDR (the signature and IHDR take 33 bytes).
std::string text_chunks(const PngText& text) {
  std::string out;
  for (const auto& [key, value] : text) {
    // The type is part of the body because the CRC covers it, but the length does not count its
    // four bytes. Key "Title" with value "x" makes an 11-byte body and a length of 7.
    const std::string body = "tEXt" + key + std::string(1, '\0') + value;
    put_u32(out, static_cast<uint32_t>(body.size() - 4));
    out += body;
    put_u32(out, png_crc(body));
  }
  return out;
}

}  // namespace

bool write_panel_png(const std::string& path, const PanelPicture& p, int scale, PanelColour colour,
                     std::string* err, const PngText& text) {
  if (scale < 1) scale = 1;
  const int w = kPanelWidth * scale, h = kPanelHeight * scale;
  const Rgb ink = ink_of(colour);
  // Starts out black, so the loop below only paints lit pixels.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Integer division maps each block of output pixels to one panel pixel: at scale 3, columns
      // 3 to 5 all show panel column 1.
      if (!p.lit(x / scale, y / scale)) continue;
      uint8_t* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      px[0] = ink.r;
      px[1] = ink.g;
      px[2] = ink.b;
    }
  }
  png_image image;
  // libpng expects a cleared structure with the version filled in before the first call.
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  std::string png;
  // With no buffer given, this call only finds the size needed; the second one writes.
  bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
  if (ok) {
    png.resize(size);
    ok = png_image_write_to_memory(&image, &png[0], &size, 0, rgb.data(), 0, nullptr) != 0;
    png.resize(size);
  }
  if (!ok) {
    *err = "cannot make the picture " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // Each chunk carries its own length and CRC, so inserting some changes nothing in the bytes
  // around them.
  if (!text.empty()) png.insert(33, text_chunks(text));
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    *err = "cannot write the picture " + path + ": " + strerror(errno);
    return false;
  }
  const bool written = fwrite(png.data(), 1, png.size(), f) == png.size();
  // Closed even after a short write, so the handle is released. Buffered bytes may fail to reach
  // the disk only here, so the result counts too.
  const bool closed = fclose(f) == 0;
  if (!written || !closed) {
    *err = "cannot write the picture " + path + ": " + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace sim
