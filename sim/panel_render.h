// Pictures of the OLED panel: as PNG, as plain text for tests, and as
// terminal art (braille dots or half blocks) for the interactive board.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

constexpr int kPanelWidth = 128;
constexpr int kPanelHeight = 64;
constexpr int kPanelPages = kPanelHeight / 8;
constexpr size_t kPanelRamSize = kPanelWidth * kPanelPages;

// What the glass shows: the display RAM (byte x + page * 128, bit 0 at the
// top of the page) and the states that change how it looks.
struct PanelPicture {
  std::array<uint8_t, kPanelRamSize> ram{};
  bool on = false;         // display on and its supply running
  bool inverted = false;   // 0xA7: dark pixels lit and lit ones dark
  bool entire_on = false;  // 0xA5: every pixel lit whatever the RAM

  bool ram_bit(int x, int y) const { return (ram[x + (y / 8) * kPanelWidth] >> (y & 7)) & 1; }
  // Whether the pixel glows.
  bool lit(int x, int y) const {
    if (!on) return false;
    if (entire_on) return true;
    return ram_bit(x, y) != inverted;
  }
};

enum class PanelColour { kWhite, kBlue };
// "white" or "blue"; false for anything else.
bool parse_panel_colour(const std::string& word, PanelColour* out);

struct Rgb {
  uint8_t r, g, b;
};
// The glow of the common white and blue modules: the colour of a lit pixel in
// every picture of the panel (PNG, GIF).
Rgb ink_of(PanelColour c);

// 64 lines of 128 characters, each ended by '\n'.
std::string render_text(const PanelPicture& p, char lit = '#', char dark = '.');
// 16 lines of 64 braille cells (2 x 4 pixels each), UTF-8, each ended by '\n'.
std::string render_braille(const PanelPicture& p);
// 32 lines of 128 half blocks (1 x 2 pixels each), UTF-8, each ended by '\n'.
std::string render_half_blocks(const PanelPicture& p);

// Keyword and text of a PNG tEXt chunk (Latin-1 in the format; keep to ASCII).
using PngText = std::vector<std::pair<std::string, std::string>>;

// The panel as an RGB PNG, each pixel `scale` x `scale`, lit pixels in the
// colour of the panel on black, with `text` as tEXt chunks. False with the
// reason in *err.
bool write_panel_png(const std::string& path, const PanelPicture& p, int scale, PanelColour colour,
                     std::string* err, const PngText& text = {});

}  // namespace sim
