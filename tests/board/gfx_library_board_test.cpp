// The user's display library on the whole board: `run --gfx-library DIR`
// draws with its tables, says which fonts are in use, names a damaged file and
// goes on with our own font; without the option nothing installed is used.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/board_run.h"

namespace {

// A library folder: a classic table of our own in which every glyph is a box
// outline, and a FreeSans9pt7b.h whose font claims more glyphs than it has.
std::string make_library(const std::string& dir) {
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/Fonts").c_str(), 0755);
  std::ofstream c(dir + "/glcdfont.c");
  c << "// boxes\nstatic const unsigned char font[] PROGMEM = {\n";
  for (int g = 0; g < 256; ++g) c << "0x7F, 0x41, 0x41, 0x41, 0x7F,\n";
  c << "};\n";
  std::ofstream s(dir + "/Fonts/FreeSans9pt7b.h");
  s << "const uint8_t FreeSans9pt7bBitmaps[] PROGMEM = { 0xFF };\n"
       "const GFXglyph FreeSans9pt7bGlyphs[] PROGMEM = { { 0, 2, 4, 3, 0, -3 } };\n"
       "const GFXfont FreeSans9pt7b PROGMEM = {\n"
       "  (uint8_t *)FreeSans9pt7bBitmaps, (GFXglyph *)FreeSans9pt7bGlyphs,\n"
       "  0x20, 0x7E, 22 };\n";
  return dir;
}

std::string last_frame(const test::BoardRun& r) {
  const auto frames = r.of("frame");
  return frames.empty() ? "" : frames.back().str("hex");
}

TEST(GfxLibraryBoard, DrawsWithTheInstalledTableAndNamesTheDamagedFile) {
  const std::string lib = make_library(test::temp_dir() + "/gfx");
  const std::string png = test::temp_dir() + "/gfx.png";
  const std::string scenario = "gps sats 8\nend 4s\n";
  const test::BoardRun with = test::run_board(scenario, {"--gfx-library", lib, "--png", png});
  ASSERT_EQ(with.exit_code, 0) << with.stderr_text;
  EXPECT_NE(with.stderr_text.find(lib + "/Fonts/FreeSans9pt7b.h:5: the glyph table has 1 entries, but codes "
                                        "32..126 need 95; our own font is drawn in its place"),
            std::string::npos)
      << with.stderr_text;
  const auto power = with.of("power");
  ASSERT_FALSE(power.empty());
  EXPECT_EQ(power[0].str("glcdfont"), lib + "/glcdfont.c");
  EXPECT_EQ(power[0].str("FreeSans9pt7b"), "ours");

  // The picture says so too.
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find(std::string("tEXtglcdfont\0", 13) + lib + "/glcdfont.c"), std::string::npos);
  EXPECT_NE(bytes.find(std::string("tEXtFreeSans9pt7b\0ours", 22)), std::string::npos);

  // Our own fonts otherwise, even with a library where the live board would look.
  const std::string home = test::temp_dir() + "/home";
  mkdir(home.c_str(), 0755);
  mkdir((home + "/Arduino").c_str(), 0755);
  mkdir((home + "/Arduino/libraries").c_str(), 0755);
  make_library(home + "/Arduino/libraries/Adafruit_GFX_Library");
  const char* old = getenv("HOME");
  const std::string saved = old ? old : "";
  setenv("HOME", home.c_str(), 1);
  const test::BoardRun ours = test::run_board(scenario);
  if (old) setenv("HOME", saved.c_str(), 1);
  ASSERT_EQ(ours.exit_code, 0) << ours.stderr_text;
  EXPECT_EQ(ours.of("power")[0].str("glcdfont"), "ours");
  EXPECT_EQ(ours.of("power")[0].str("FreeSans9pt7b"), "ours");
  EXPECT_NE(last_frame(with), last_frame(ours)) << "the boxes show on the panel";
  EXPECT_EQ(with.texts(), ours.texts()) << "the same texts, drawn differently";
}

TEST(GfxLibraryBoard, AFolderThatIsNotThereIsRefused) {
  std::string out, err;
  const int rc = test::run_sim({"run", SKYREF_SOURCE_DIR "/scenarios/tour.txt", "--gfx-library", "/nonexistent/gfx"},
                               &out, &err);
  EXPECT_EQ(rc, 2);
  EXPECT_NE(err.find("--gfx-library /nonexistent/gfx is not a folder"), std::string::npos) << err;
}

}  // namespace
