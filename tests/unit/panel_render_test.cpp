// Pictures of the panel: text, braille, half blocks and PNG.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/panel_render.h"

namespace {

// Lit: the top-left corner, (1, 3) and the bottom-right corner.
sim::PanelPicture corners() {
  // A byte of `ram` holds eight pixels of one column, bit 0 on top, and its index is x + 128 * (y
  // / 8). The last corner is byte 127 + 7 * 128 = 1023, bit 7, so y = 7 * 8 + 7 = 63.
  sim::PanelPicture p;
  p.on = true;
  p.ram[0] = 0x01 | 0x08;  // x 0: y 0 and y 3
  p.ram[1] = 0x08;         // x 1: y 3
  p.ram[127 + 7 * 128] = 0x80;
  return p;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  // Only text ended by a newline counts as a line. A renderer that left out the final newline
  // would come out one row short in the size checks.
  for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(s.substr(start, nl - start));
  return out;
}

TEST(PanelRender, TextHasOneCharacterPerPixel) {
  const auto rows = lines_of(sim::render_text(corners()));
  ASSERT_EQ(rows.size(), 64u);
  for (const auto& r : rows) ASSERT_EQ(r.size(), 128u);
  EXPECT_EQ(rows[0].substr(0, 3), "#..");
  EXPECT_EQ(rows[3].substr(0, 3), "##.");
  EXPECT_EQ(rows[63].substr(125), "..#");

  // The flags pile up on one picture, which shows their rank: `entire_on` wins over `inverted`,
  // and a panel that is off is dark whatever the other two say.
  sim::PanelPicture p = corners();
  p.inverted = true;
  EXPECT_EQ(lines_of(sim::render_text(p))[0].substr(0, 3), ".##");
  p.entire_on = true;
  EXPECT_EQ(sim::render_text(p).find('.'), std::string::npos);
  p.on = false;
  EXPECT_EQ(sim::render_text(p).find('#'), std::string::npos) << "a switched-off panel is dark";
}

TEST(PanelRender, TerminalArtInBrailleCellsAndHalfBlocks) {
  const auto braille = lines_of(sim::render_braille(corners()));
  ASSERT_EQ(braille.size(), 16u);
  // (0,0) is dot 1, (0,3) dot 7, (1,3) dot 8: U+28C1; then blank cells U+2800.
  EXPECT_EQ(braille[0].substr(0, 6), "\u28c1\u2800");
  // A braille cell covers 2 by 4 pixels and takes three bytes in UTF-8, so a row is 64 cells of 3
  // bytes. U+28C1 is 0x2800 plus 0x01, 0x40 and 0x80 for dots 1, 7 and 8.
  EXPECT_EQ(braille[0].size(), 64u * 3);
  EXPECT_EQ(braille[15].substr(63 * 3), "\u2880") << "(127,63) is dot 8 of the last cell";

  const auto blocks = lines_of(sim::render_half_blocks(corners()));
  ASSERT_EQ(blocks.size(), 32u);
  EXPECT_EQ(blocks[0].substr(0, 4), "\u2580 ");  // y 0 lit, y 1 dark; then nothing
  EXPECT_EQ(blocks[1].substr(0, 6), "\u2584\u2584");  // y 3 lit at x 0 and 1
  // Dark cells are one-byte spaces and lit ones take three bytes, so row lengths vary and the last
  // cell is reached from the end.
  EXPECT_EQ(blocks[31].substr(blocks[31].size() - 3), "\u2584");
}

TEST(PanelRender, PngIsScaledInThePanelsColour) {
  const std::string path = testing::TempDir() + "skyref-corners.png";
  std::string err;
  ASSERT_TRUE(sim::write_panel_png(path, corners(), 3, sim::PanelColour::kBlue, &err)) << err;

  png_image img;
  // libpng's simplified reader expects a zeroed structure with its version set before the first
  // call.
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << img.message;
  // Set before the buffer is sized, because `PNG_IMAGE_SIZE` depends on the format: RGB gives the
  // three bytes a pixel that `px` counts with.
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) << img.message;
  ASSERT_EQ(img.width, 384u);
  ASSERT_EQ(img.height, 192u);
  auto px = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * img.width + x) * 3]; };
  // At scale 3 a panel pixel becomes a 3 by 3 block. (5, 11) is the far corner of the block for
  // (1, 3), since 1 * 3 + 2 = 5 and 3 * 3 + 2 = 11; (3, 0) below is the first pixel of the dark
  // neighbour (1, 0).
  for (auto [x, y] : {std::pair{0, 0}, {2, 2}, {5, 11}, {383, 191}}) {
    EXPECT_GT(px(x, y)[2], 200) << x << "," << y << " is lit: blue";
    EXPECT_LT(px(x, y)[0], px(x, y)[2]);
  }
  for (auto [x, y] : {std::pair{3, 0}, {0, 3}, {200, 100}}) {
    EXPECT_EQ(px(x, y)[0] + px(x, y)[1] + px(x, y)[2], 0) << x << "," << y << " is black";
  }

  remove(path.c_str());

  EXPECT_FALSE(sim::write_panel_png("/nonexistent-folder/x.png", corners(), 1, sim::PanelColour::kWhite, &err));
  EXPECT_NE(err.find("/nonexistent-folder/x.png"), std::string::npos) << err;
}

}  // namespace
